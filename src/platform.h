// The thin layer over the operating system, through which the generic library
// and the program reach it: platform_posix.cc and platform_win32.cc implement
// it, and the build picks one. Elsewhere an OS call goes only in a file named
// for its platform (_win32, _posix, _linux), built only there; a portable file
// makes none.
//
// Failures read "<op> <path>: <system message>", with the path exactly as the
// caller gave it (see systemError).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"
#include "paths.h"

namespace platform {

// The path style the program uses on this system.
PathStyle nativePathStyle();

// The program's arguments as UTF-8, the program's own name first, from the
// entry point's argument vector: main's, or on Windows wmain's, which is
// UTF-16 so that any name survives.
#ifdef _WIN32
std::vector<std::string> commandLineArgs(int argc, wchar_t** argv);
#else
std::vector<std::string> commandLineArgs(int argc, char** argv);
#endif

// Where other users of the system can read a process's arguments (Linux:
// /proc/PID/cmdline, which ps shows), writes `shown` over argument `index` in
// the argument vector's own memory, which cannot grow: the rest of the room is
// filled with NULs, and a longer `shown` is cut to the room. Call it once the
// arguments have been copied (commandLineArgs). On Windows it does nothing:
// reading another process's command line takes rights over that process that
// reach its memory anyway.
#ifdef _WIN32
void hideArgumentSecret(wchar_t** argv, int index, std::string_view shown);
#else
void hideArgumentSecret(char** argv, int index, std::string_view shown);
#endif

// A variable's value; unset gives nullopt (callers treat empty like unset).
std::optional<std::string> getEnv(const std::string& name);

// The variable holding the user's home directory ("USERPROFILE" on Windows,
// "HOME" elsewhere).
const char* homeVariable();

// One entry of a listing, valid only during the call that hands it over.
struct DirEntryView {
  std::string_view name;
  bool isDir = false;   // a folder in its own right (a link to one is not)
  bool isLink = false;  // a symbolic link, junction or other reparse point
};

// Lists a folder without "." and "..", in the order the system gives, handing each
// entry to `visit` as it is read; when the listing fails half-way, the entries read
// were handed over. Opening failures read "open <path>: ..."; failures while listing
// (a path that names a file, say) "readdir <path>: ...". Reads in large chunks
// (256 KiB on Linux, large fetches on Windows), so a pass over big folders makes
// few calls.
Status visitDir(const std::string& path, const std::function<void(const DirEntryView&)>& visit);

// Whether the path names a folder once links are followed.
bool isDirectory(const std::string& path);

// The size of the file the path names, links followed ("stat <path>: ...").
Result<int64_t> fileSize(const std::string& path);

// What an open file is now.
struct FileState {
  int64_t size = 0;
  // Deleted, or replaced by another file. On POSIX systems: no link left (a
  // file renamed away keeps its bytes and is found again by its new name). On
  // Windows: its path names it no more, or it waits to be deleted.
  bool removed = false;
};

// A file open for reading in pieces while the object lives. On Windows it is
// shared for reading, writing and deleting, so that the game can still write,
// rename or delete it meanwhile.
class InputFile {
 public:
  // Fails with "open <path>: ..."; a folder with "read <path>: ...", which is
  // where reading one fails on POSIX systems.
  static Result<InputFile> open(const std::string& path);

  InputFile(InputFile&& other) noexcept
      : path_(std::move(other.path_)),
        handle_(std::exchange(other.handle_, kNoHandle)),
        openedSize_(other.openedSize_) {}
  // The file this one held is closed when `other` goes.
  InputFile& operator=(InputFile&& other) noexcept {
    std::swap(path_, other.path_);
    std::swap(handle_, other.handle_);
    std::swap(openedSize_, other.openedSize_);
    return *this;
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& path() const { return path_; }

  // Up to `size` bytes from `offset` into `buf`; fewer only where the file
  // ends. Fails with "read <path>: ...".
  Result<size_t> readAt(int64_t offset, char* buf, size_t size) const;

  // Fails with "stat <path>: ...".
  Result<FileState> state() const;

  // The size the file had when it was opened.
  int64_t openedSize() const { return openedSize_; }

 private:
  friend class OpenFolder;
  InputFile(std::string path, intptr_t handle, int64_t size)
      : path_(std::move(path)), handle_(handle), openedSize_(size) {}
  // `name` opened in the folder `folder` (a POSIX descriptor, or AT_FDCWD),
  // failing under `path`. POSIX systems only.
  static Result<InputFile> openAt(int folder, const char* name, const std::string& path);

  std::string path_;
  intptr_t handle_;  // a descriptor, or a HANDLE on Windows; kNoHandle once moved from
  static constexpr intptr_t kNoHandle = -1;
  int64_t openedSize_;
};

// A time on the system's wall clock to the nanosecond (since 1970-01-01 UTC): a file's change,
// and the time now it is held against.
using WallTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// A file's size and modification time, read together.
struct FileStamp {
  int64_t size = 0;
  WallTime modified{};
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file the path names, links followed ("stat <path>: ...").
Result<FileStamp> fileStamp(const std::string& path);

// A folder held open for asking the sizes of the files in it by name: the system
// then resolves only the name, where each whole path costs a walk through every
// folder above it. Where that is not possible (Windows, or the open failed) it
// asks by the whole path.
class OpenFolder {
 public:
  explicit OpenFolder(std::string path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  const std::string& path() const { return path_; }

  // fileSize(path), with the same result and message; asked by name when the
  // path is this folder's, a separator and a name.
  Result<int64_t> fileSize(const std::string& path) const;

  // platform::fileStamp(path), with the same result and message; asked by name as fileSize is.
  Result<FileStamp> fileStamp(const std::string& path) const;

  // The stamp of the file `name` (one listed name) in this folder, asked by name alone; where
  // the folder did not open, by its path. Fails as fileStamp(path) would.
  Result<FileStamp> nameStamp(const std::string& name) const;

  // InputFile::open(path), with the same result and message; opened by name
  // when the path is this folder's, a separator and a name.
  Result<InputFile> openFile(const std::string& path) const;

 private:
  std::string path_;
  int handle_ = -1;  // a POSIX descriptor; unused on Windows
};

// Makes the folder and any missing folder above it ("mkdir <path>: ..."). The folders it makes
// are for the user alone (0700 on POSIX systems, whatever the umask); one that exists is left
// as it is. A file in the way fails.
Status makePrivateDir(const std::string& path);

// Creates the file, empty, unless it exists ("create <path>: ..."). A file it creates is for
// the user alone (0600 on POSIX systems, whatever the umask).
Status makePrivateFile(const std::string& path);

// What checking a folder or file that must be the user's alone found. Checked before anything
// in it is read: another user who owns it, or a link of theirs to it, could have written it or
// could read it.
struct Privacy {
  enum class Verdict {
    kPrivate,  // the user's, and no one else may read or write it
    kMended,   // the user's; the rights of others were taken away
    kRefused,  // another user's, or reached through another user's link: not to be used
    kMissing,  // nothing of that name
  };
  Verdict verdict = Verdict::kPrivate;
  std::string was;    // kMended: the modes it had, in octal ("0777")
  std::string owner;  // kRefused: the owner's user name, or its number where it has none
};

// Checks a folder. On POSIX systems a link to it is followed only once the link is found to be
// the user's; the folder must be owned by the effective user, and loses any group or other mode
// bits. On Windows the owner of what the path names (links followed) must be the user, or the
// token's default owner (an elevated administrator's files are the Administrators group's), and
// nothing is mended: the rights come from the user's profile. Fails with "stat <path>: ...",
// "chmod <path>: ...".
Result<Privacy> checkPrivateDir(const std::string& path);

// The same for a file, which may be missing.
Result<Privacy> checkPrivateFile(const std::string& path);

// Whether the existing file, and where the system says so its folder, can be written: the
// file opened for writing and closed again, nothing changed ("write <path>: ...", with the
// system's reason: its mode, a read-only mount, a folder the user cannot write).
Status checkWritable(const std::string& path);

// Renames a file, replacing what `to` names ("rename <from>: ...").
Status renameFile(const std::string& from, const std::string& to);

// Deletes a file ("remove <path>: ...").
Status removeFile(const std::string& path);

// Gives memory that the allocator holds but no longer uses back to the system
// (glibc's malloc_trim; on Windows the C runtime's _heapmin). Costs a walk over
// the heap, so it is for after work that freed much.
void releaseFreeMemory();

// Fills buf from the system's cryptographically strong random source.
Status randomBytes(uint8_t* buf, size_t size);

// Hands the bytes to standard error in one write (on a Windows console as
// UTF-16 text, so non-ASCII shows right).
void writeStderr(std::string_view bytes);

// Whether the program is alone on a console window that closes as it ends: a
// console program started from Explorer. Started from a console, a script, a
// pipe or another program (the agent), it is not. Never on POSIX systems.
bool isAloneOnConsole();

// Waits until a line (Enter) or the end comes from standard input.
void waitForEnter();

// The wall-clock time `at` in the local time zone, broken down to the second: the one place
// that turns the clock into local time (the toolchains' <chrono> has no time zones).
std::tm localTime(std::chrono::system_clock::time_point at);

// The local wall-clock time now, broken down.
inline std::tm localTime() { return localTime(std::chrono::system_clock::now()); }

// The system's text for an errno (POSIX) or GetLastError (Windows) code, as the program's
// messages show it: one line, a lower-case first letter unless it starts an abbreviation.
std::string systemMessage(int code);

// "<op> <path>: <system message>" for an errno (POSIX) or GetLastError
// (Windows) code; "<op>: <system message>" where no path is concerned.
Error systemError(std::string_view op, std::string_view path, int code);
Error systemError(std::string_view op, int code);

// Where the system may keep its bundle of trusted CA certificates, in the order
// to look: the first that exists serves. None on Windows, where Schannel uses
// the system's certificate store.
std::span<const std::string_view> caBundlePaths();

// When the file or folder the path names (links followed) last changed ("stat <path>: ...").
// A folder changes when an entry is added, removed or renamed in it.
Result<WallTime> modificationTime(const std::string& path);

// The absolute path of what the path names, with every link resolved and, on
// Windows, the letter case as stored ("realpath <path>: ..."); two paths to the
// same file or folder give the same text.
Result<std::string> realPath(const std::string& path);

}  // namespace platform
