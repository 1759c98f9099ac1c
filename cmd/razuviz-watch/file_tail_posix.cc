#include "file_tail_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string readFileTail(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  // /proc's files say they are empty: they are read from the start, up to the limit.
  struct stat about {};
  if (::fstat(fd, &about) == 0 && static_cast<size_t>(about.st_size) > limit) {
    ::lseek(fd, static_cast<off_t>(static_cast<size_t>(about.st_size) - limit), SEEK_SET);
  }
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > limit) bytes.erase(0, bytes.size() - limit);
  return bytes;
}
