#include "options_file_posix.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "format.h"
#include "platform.h"

namespace {

std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == path.npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The system's reason, as the shell's message ends with it ("Permission denied").
Error reasonOf(int code) { return Error(::strerror(code)); }

// The file's bytes, at most one more than an options file may have.
Result<std::string> readBounded(int fd, size_t limit) {
  std::string bytes(limit + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return reasonOf(errno);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<std::string> readRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return reasonOf(errno);
  struct stat about {};
  Result<std::string> bytes = Error("it is not a file");
  if (::fstat(fd, &about) == 0 && S_ISREG(about.st_mode)) {
    auto size = static_cast<size_t>(about.st_size);
    // The size said before reading: a larger file is refused whatever it holds.
    if (size > kMaxOptionsBytes) {
      bytes = Error(format("it has %d bytes, more than the %d an options file may have", size,
                           kMaxOptionsBytes));
    } else {
      bytes = readBounded(fd, kMaxOptionsBytes);
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::string optionsFilePath() {
  std::optional<std::string> config = platform::getEnv("XDG_CONFIG_HOME");
  if (!config || config->empty()) config = platform::getEnv("HOME").value_or("") + "/.config";
  return *config + "/razuviz/options";
}

bool optionsFileAbsent(const std::string& path) {
  struct stat about {};
  if (::stat(path.c_str(), &about) == 0) return false;
  for (std::string above = parentOf(path);; above = parentOf(above)) {
    if (::stat(above.c_str(), &about) != 0) {
      if (above == "/" || above == ".") return false;
      continue;
    }
    return S_ISDIR(about.st_mode) && ::access(above.c_str(), X_OK) == 0;
  }
}

Result<std::vector<OptionWord>> readOptionsFile(const std::string& path) {
  if (optionsFileAbsent(path)) return std::vector<OptionWord>{};
  struct stat about {};
  // Not a FIFO to block on, nor a folder: a file, before it is opened.
  if (::stat(path.c_str(), &about) != 0) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return reasonOf(errno);
    ::close(fd);
    return Error("it is not a file");
  }
  if (!S_ISREG(about.st_mode)) return Error("it is not a file");
  Result<std::string> bytes = readRegularFile(path);
  if (!bytes) return bytes.error();
  return parseOptionsFile(*bytes);
}
