#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "format.h"
#include "platform.h"

namespace platform {

namespace {

// strerror_r comes in an XSI flavour (int) and a GNU one (char*).
[[maybe_unused]] const char* strerrorText(int rc, const char* buf) {
  return rc == 0 ? buf : nullptr;
}
[[maybe_unused]] const char* strerrorText(const char* text, const char*) { return text; }

// O_NONBLOCK keeps a FIFO in the save folders from blocking the open forever; regular files and
// folders ignore it.
int openForReading(int folder, const char* name) {
  int fd;
  do {
    fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileStamp stampOf(const struct stat& st) {
#if defined(__APPLE__)
  const struct timespec& changed = st.st_mtimespec;
#else
  const struct timespec& changed = st.st_mtim;
#endif
  return {static_cast<int64_t>(st.st_size), WallTime{std::chrono::seconds{changed.tv_sec} +
                                                     std::chrono::nanoseconds{changed.tv_nsec}}};
}

// mkdir of one folder at 0700; chmod makes it so where the umask took bits away.
Status makePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    if (::chmod(path.c_str(), 0700) != 0) return systemError("mkdir", path, errno);
    return {};
  }
  int error = errno;
  if (error == EEXIST && isDirectory(path)) return {};
  return systemError("mkdir", path, error == EEXIST ? ENOTDIR : error);
}

}  // namespace

// The system's message, with a lower-case first letter so that it reads like the rest of the
// program's messages ("No such file or directory" -> "no such file or directory").
std::string systemMessage(int code) {
  char buf[256] = {};
  const char* text = strerrorText(strerror_r(code, buf, sizeof buf), buf);
  std::string message = text ? text : format("error %d", code);
  // Leave acronyms ("RPC ...") alone.
  if (message.size() >= 2 && std::isupper(static_cast<unsigned char>(message[0])) &&
      !std::isupper(static_cast<unsigned char>(message[1]))) {
    message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
  }
  return message;
}

PathStyle nativePathStyle() { return PathStyle::kPOSIX; }

std::vector<std::string> commandLineArgs(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void hideArgumentSecret(char** argv, int index, std::string_view shown) {
  char* arg = argv[index];
  size_t room = std::strlen(arg);
  size_t kept = std::min(room, shown.size());
  std::memcpy(arg, shown.data(), kept);
  std::memset(arg + kept, 0, room - kept);
}

std::optional<std::string> getEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

const char* homeVariable() { return "HOME"; }

namespace {

// The entry's kind from the listing's type field. Some file systems leave it to a separate
// query; an entry gone meanwhile is kept as neither a folder nor a link.
DirEntryView entryView(int dirFD, const char* name, unsigned char type) {
  if (type == DT_UNKNOWN) {
    struct stat st;
    if (::fstatat(dirFD, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
  }
  return DirEntryView{name, type == DT_DIR, type == DT_LNK};
}

bool isDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

#if defined(__linux__)

// getdents64 straight into one large buffer: readdir's own is 32 KiB, and its per-entry call
// shows in a pass over a hundred thousand files. The buffer is taken from the heap for each
// listing, uninitialised: the kernel writes only what it lists.
Status visitOpenDir(int fd, const std::string& path,
                    const std::function<void(const DirEntryView&)>& visit) {
  constexpr size_t kBufferSize = size_t{256} * 1024;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("readdir", path, errno);
    }
    if (n == 0) return Status();
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
      at += entry->d_reclen;
      if (isDotOrDotDot(entry->d_name)) continue;
      visit(entryView(fd, entry->d_name, entry->d_type));
    }
  }
}

#else

Status visitOpenDir(int fd, const std::string& path,
                    const std::function<void(const DirEntryView&)>& visit) {
  DIR* dir = ::fdopendir(::dup(fd));
  if (!dir) return systemError("readdir", path, errno);
  Status status;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) status = systemError("readdir", path, errno);
      break;
    }
    if (isDotOrDotDot(entry->d_name)) continue;
    visit(entryView(::dirfd(dir), entry->d_name, entry->d_type));
  }
  ::closedir(dir);
  return status;
}

#endif

}  // namespace

Status visitDir(const std::string& path, const std::function<void(const DirEntryView&)>& visit) {
  // Opened without O_DIRECTORY so that a file fails at the listing, not at the open.
  int fd = openForReading(AT_FDCWD, path.c_str());
  if (fd < 0) return systemError("open", path, errno);
  Status status = visitOpenDir(fd, path, visit);
  ::close(fd);
  return status;
}

OpenFolder::OpenFolder(std::string path) : path_(std::move(path)) {
#if defined(O_PATH)
  int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;  // needs no permission to read the folder
#else
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
#endif
  do {
    handle_ = ::open(path_.c_str(), flags);
  } while (handle_ < 0 && errno == EINTR);
}

OpenFolder::~OpenFolder() {
  if (handle_ >= 0) ::close(handle_);
}

// The name of `path` within `folder`, or null when `path` is not the folder's
// path, a separator and a name.
const char* nameInFolder(const std::string& folder, int handle, const std::string& path) {
  size_t nameAt = folder.size() + 1;
  bool inFolder = handle >= 0 && path.size() > nameAt && path.starts_with(folder) &&
                  path[folder.size()] == '/' && path.find('/', nameAt) == std::string::npos;
  return inFolder ? path.c_str() + nameAt : nullptr;
}

Result<int64_t> OpenFolder::fileSize(const std::string& path) const {
  const char* name = nameInFolder(path_, handle_, path);
  if (!name) return platform::fileSize(path);
  struct stat st;
  if (::fstatat(handle_, name, &st, 0) != 0) return systemError("stat", path, errno);
  return static_cast<int64_t>(st.st_size);
}

Result<FileStamp> OpenFolder::fileStamp(const std::string& path) const {
  const char* name = nameInFolder(path_, handle_, path);
  if (!name) return platform::fileStamp(path);
  struct stat st;
  if (::fstatat(handle_, name, &st, 0) != 0) return systemError("stat", path, errno);
  return stampOf(st);
}

Result<FileStamp> OpenFolder::nameStamp(const std::string& name) const {
  if (handle_ < 0) return platform::fileStamp(path_ + '/' + name);
  struct stat st;
  if (::fstatat(handle_, name.c_str(), &st, 0) != 0) {
    return systemError("stat", path_ + '/' + name, errno);
  }
  return stampOf(st);
}

Result<InputFile> OpenFolder::openFile(const std::string& path) const {
  const char* name = nameInFolder(path_, handle_, path);
  if (!name) return InputFile::open(path);
  return InputFile::openAt(handle_, name, path);
}

void releaseFreeMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<int64_t> fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return systemError("stat", path, errno);
  return static_cast<int64_t>(st.st_size);
}

Result<InputFile> InputFile::open(const std::string& path) {
  return openAt(AT_FDCWD, path.c_str(), path);
}

Result<InputFile> InputFile::openAt(int folder, const char* name, const std::string& path) {
  int fd = openForReading(folder, name);
  if (fd < 0) return systemError("open", path, errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    return systemError("stat", path, error);
  }
  InputFile file(path, fd, static_cast<int64_t>(st.st_size));
  if (S_ISDIR(st.st_mode)) return systemError("read", path, EISDIR);
  return file;
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

Result<size_t> InputFile::readAt(int64_t offset, char* buf, size_t size) const {
  // Linux's cap for one read; other systems read more or the same at once.
  constexpr size_t kReadCap = 0x7ffff000;
  size_t done = 0;
  while (done < size) {
    size_t want = size - done;
    ssize_t n = ::pread(static_cast<int>(handle_), buf + done, want,
                        static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", path_, errno);
    }
    done += static_cast<size_t>(n);
    // A regular file reads whole up to where it ends: a shorter read is its
    // end, and asking again would only cost another call.
    if (static_cast<size_t>(n) < std::min(want, kReadCap)) break;
  }
  return done;
}

// Asked of the open file alone: a walk of the whole path for each file sent
// would cost more than sending a small one.
Result<FileState> InputFile::state() const {
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) return systemError("stat", path_, errno);
  return FileState{static_cast<int64_t>(st.st_size), st.st_nlink == 0};
}

Status randomBytes(uint8_t* buf, size_t size) {
  // getentropy exists on Linux and macOS alike and hands out at most 256 bytes a call.
  while (size > 0) {
    size_t chunk = size < 256 ? size : 256;
    if (::getentropy(buf, chunk) != 0) {
      if (errno == EINTR) continue;
      return Error(format("getentropy: %s", systemMessage(errno)));
    }
    buf += chunk;
    size -= chunk;
  }
  return Status();
}

void writeStderr(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a broken stderr
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool isAloneOnConsole() { return false; }

void waitForEnter() {
  char c = 0;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') return;
  }
}

std::tm localTime(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

Error systemError(std::string_view op, std::string_view path, int code) {
  return Error(format("%s %s: %s", op, path, systemMessage(code)));
}

Error systemError(std::string_view op, int code) {
  return Error(format("%s: %s", op, systemMessage(code)));
}

std::span<const std::string_view> caBundlePaths() {
  static constexpr std::string_view kPaths[] = {
      "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, SteamOS
      "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",                             // openSUSE
      "/etc/ssl/cert.pem",                                  // Alpine, macOS
      "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL 7 and later
  };
  return kPaths;
}

Result<WallTime> modificationTime(const std::string& path) {
  Result<FileStamp> stamp = fileStamp(path);
  if (!stamp) return stamp.error();
  return stamp->modified;
}

Result<FileStamp> fileStamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return systemError("stat", path, errno);
  return stampOf(st);
}

Status makePrivateDir(const std::string& path) {
  // The folders above first, from the top; those that exist are passed over.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash + 1 == path.size() || path[slash - 1] == '/') continue;
    if (Status made = makePrivateFolder(path.substr(0, slash)); !made) return made;
  }
  return makePrivateFolder(path);
}

Status makePrivateFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return {};
    return systemError("create", path, errno);
  }
  // The umask may have taken bits away from 0600; fchmod sets it whatever the umask.
  int rc = ::fchmod(fd, 0600);
  int error = errno;
  ::close(fd);
  if (rc != 0) return systemError("create", path, error);
  return {};
}

namespace {

// The user's name, or its number where the system has no name for it.
std::string ownerName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found && found->pw_name &&
      found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  return std::to_string(uid);
}

Privacy refused(uid_t owner) { return {Privacy::Verdict::kRefused, {}, ownerName(owner)}; }

// What `fd` (open on `path`) is, and its other users' rights taken away when it is the user's.
// An object that could not be opened (no read right) is looked at and mended by its path.
Result<Privacy> checkOpened(int fd, const std::string& path) {
  struct stat st;
  int rc = fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st);
  if (rc != 0) return systemError("stat", path, errno);
  if (st.st_uid != ::geteuid()) return refused(st.st_uid);
  mode_t modes = st.st_mode & 07777;
  if ((modes & 077) == 0) return Privacy{};
  mode_t mended = modes & 0700;
  rc = fd >= 0 ? ::fchmod(fd, mended) : ::chmod(path.c_str(), mended);
  if (rc != 0) return systemError("chmod", path, errno);
  char was[8];
  std::snprintf(was, sizeof was, "%04o", static_cast<unsigned>(modes));
  return Privacy{Privacy::Verdict::kMended, was, {}};
}

// The entry is looked at first without following it: a link must be the user's before what it
// names is even opened. What it names is then checked through the open descriptor, so that a
// swap after the look cannot slip another object in; an entry that was no link must not become
// one meanwhile (O_NOFOLLOW).
Result<Privacy> checkPrivate(const std::string& path, int kindFlag) {
  struct stat entry;
  if (::lstat(path.c_str(), &entry) != 0) {
    if (errno == ENOENT) return Privacy{Privacy::Verdict::kMissing, {}, {}};
    return systemError("stat", path, errno);
  }
  bool isLink = S_ISLNK(entry.st_mode);
  if (isLink && entry.st_uid != ::geteuid()) return refused(entry.st_uid);
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | kindFlag | (isLink ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno != EACCES) return systemError("stat", path, errno);
  Result<Privacy> checked = checkOpened(fd, path);
  if (fd >= 0) ::close(fd);
  return checked;
}

}  // namespace

Result<Privacy> checkPrivateDir(const std::string& path) { return checkPrivate(path, O_DIRECTORY); }

Result<Privacy> checkPrivateFile(const std::string& path) { return checkPrivate(path, 0); }

Status checkWritable(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return systemError("write", path, errno);
  ::close(fd);
  // SQLite and others write files beside it: the folder must take new files too.
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  if (::access(folder.c_str(), W_OK) != 0) return systemError("write", folder, errno);
  return {};
}

Status renameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return systemError("rename", from, errno);
  return {};
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return systemError("remove", path, errno);
  return {};
}

Result<std::string> realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return systemError("realpath", path, errno);
  return std::string(resolved.get());
}

}  // namespace platform
