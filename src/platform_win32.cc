// The platform layer on Windows: wide (UTF-16) system calls behind a UTF-8
// interface, so that any file name, argument or variable survives.
#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <bcrypt.h>
#include <malloc.h>
#include <sddl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "format.h"
#include "platform.h"
#include "platform_win32.h"

namespace platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Unpaired surrogates, which NTFS names may hold, become U+FFFD.
std::string toUTF8(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

namespace {

// Paths near MAX_PATH go out in the "\\?\" form, which has no length limit
// even where long paths are not enabled system-wide. That form skips the
// system's normalising, so the full path is made first.
constexpr size_t kLongPathThreshold = 240;  // leaves room for "\*" and 8.3 names

std::wstring systemPath(const std::string& path) {
  std::wstring wide = toWide(path);
  if (wide.size() < kLongPathThreshold || wide.starts_with(L"\\\\?\\")) return wide;
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return wide;
  full.resize(size);
  if (full.starts_with(L"\\\\.\\")) return full;  // a device path stays as it is
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Opens the file or folder a path names, links followed, for reading its
// attributes.
UniqueHandle openForStatus(const std::string& path) {
  return UniqueHandle(CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

int lastError() { return static_cast<int>(GetLastError()); }

}  // namespace

PathStyle nativePathStyle() { return PathStyle::kWindows; }

std::vector<std::string> commandLineArgs(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; i++) args.push_back(toUTF8(argv[i]));
  return args;
}

void hideArgumentSecret(wchar_t**, int, std::string_view) {}

std::optional<std::string> getEnv(const std::string& name) {
  std::wstring wideName = toWide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD size =
        GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (size < value.size()) {
      value.resize(size);
      return toUTF8(value);
    }
    value.resize(size);  // too small: size counts the terminating zero
  }
}

const char* homeVariable() { return "USERPROFILE"; }

namespace {

// toUTF8 into a string kept across calls, so that a listing converts its names without
// allocating for each. Unpaired surrogates become U+FFFD.
void assignUTF8(std::wstring_view wide, std::string& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  text.resize(static_cast<size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
}

// Why a folder's listing could not begin, `code` being the listing's own error.
Error listingFailure(const std::string& path, int code) {
  // A file in place of the folder: the open works where a folder is
  // expected, the listing does not. Tell it apart from a missing folder.
  DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return systemError("readdir", path, ERROR_DIRECTORY);
  }
  return systemError("open", path, code);
}

}  // namespace

Status visitDir(const std::string& path, const std::function<void(const DirEntryView&)>& visit) {
  std::wstring pattern = systemPath(path);
  if (pattern.empty()) {
    return systemError("open", path, ERROR_PATH_NOT_FOUND);
  }
  if (wchar_t last = pattern.back(); last != L'\\' && last != L'/' && last != L':') {
    pattern += L'\\';
  }
  pattern += L'*';

  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return listingFailure(path, lastError());
  std::string name;  // reused: one conversion buffer for the whole listing
  do {
    std::wstring_view wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    assignUTF8(wide, name);
    DirEntryView entry{name};
    // A symbolic link or junction to a folder carries both attributes; it is
    // not a folder in its own right.
    entry.isLink = found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    entry.isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !entry.isLink;
    visit(entry);
  } while (FindNextFileW(find, &found));
  Status status;
  if (int code = lastError(); code != ERROR_NO_MORE_FILES) {
    status = systemError("readdir", path, code);
  }
  FindClose(find);
  return status;
}

// FindFirstFile-style listings carry sizes, but the size query by handle needs an open of the
// file either way; there is nothing to gain from holding the folder.
OpenFolder::OpenFolder(std::string path) : path_(std::move(path)) {}

OpenFolder::~OpenFolder() = default;

Result<int64_t> OpenFolder::fileSize(const std::string& path) const {
  return platform::fileSize(path);
}

Result<FileStamp> OpenFolder::fileStamp(const std::string& path) const {
  return platform::fileStamp(path);
}

Result<FileStamp> OpenFolder::nameStamp(const std::string& name) const {
  return platform::fileStamp(path_ + '\\' + name);
}

Result<InputFile> OpenFolder::openFile(const std::string& path) const {
  return InputFile::open(path);
}

// The C runtime's heap is where malloc gets its memory; _heapmin gives its free, committed
// pages back (HeapCompact on that heap). What stays is the few MiB a pass keeps in use.
void releaseFreeMemory() { _heapmin(); }

bool isDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(systemPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
  // The attributes above are the link's own; the target's need an open.
  UniqueHandle file = openForStatus(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) return false;
  return info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
}

Result<int64_t> fileSize(const std::string& path) {
  UniqueHandle file = openForStatus(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) {
    return systemError("stat", path, lastError());
  }
  return static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
}

Result<InputFile> InputFile::open(const std::string& path) {
  // Sharing everything: the game may be writing, replacing or deleting a run
  // file while it is read.
  HANDLE h = CreateFileW(systemPath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return systemError("open", path, lastError());
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    int error = lastError();
    CloseHandle(h);
    return systemError("stat", path, error);
  }
  return InputFile(path, reinterpret_cast<intptr_t>(h), static_cast<int64_t>(size.QuadPart));
}

InputFile::~InputFile() {
  if (handle_ != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<size_t> InputFile::readAt(int64_t offset, char* buf, size_t size) const {
  size_t done = 0;
  while (done < size) {
    uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buf + done, want, &got, &where)) {
      int code = lastError();
      if (code == ERROR_HANDLE_EOF) break;
      return systemError("read", path_, code);
    }
    done += got;
    // A file reads whole up to where it ends: a shorter read is its end.
    if (got < want) break;
  }
  return done;
}

Result<FileState> InputFile::state() const {
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  FILE_STANDARD_INFO standard;
  BY_HANDLE_FILE_INFORMATION own;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandle(h, &own)) {
    return systemError("stat", path_, lastError());
  }
  // A file deleted the old way stays until its last handle closes, and no
  // longer opens; with POSIX semantics its name is gone at once.
  UniqueHandle named = openForStatus(path_);
  BY_HANDLE_FILE_INFORMATION other;
  bool samePath = named && GetFileInformationByHandle(named.get(), &other) &&
                  other.dwVolumeSerialNumber == own.dwVolumeSerialNumber &&
                  other.nFileIndexHigh == own.nFileIndexHigh &&
                  other.nFileIndexLow == own.nFileIndexLow;
  return FileState{static_cast<int64_t>(standard.EndOfFile.QuadPart),
                   standard.DeletePending || !samePath};
}

Status randomBytes(uint8_t* buf, size_t size) {
  while (size > 0) {
    ULONG part = static_cast<ULONG>(std::min<size_t>(size, ULONG_MAX));
    NTSTATUS status = BCryptGenRandom(nullptr, buf, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(status));
      return Error(format("bcryptgenrandom: status 0x%s", hex));
    }
    buf += part;
    size -= part;
  }
  return Status();
}

void writeStderr(std::string_view bytes) {
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || bytes.empty()) return;
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16; the bytes would be read in the console's code page.
    std::wstring text = toWide(bytes);
    size_t done = 0;
    while (done < text.size()) {
      DWORD written = 0;
      if (!WriteConsoleW(h, text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                         nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
    return;
  }
  // A file or pipe gets the bytes unchanged: "\n" stays "\n".
  while (!bytes.empty()) {
    DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), part, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

bool isAloneOnConsole() {
  DWORD ids[2];
  DWORD mode = 0;
  // Input from a file or pipe (a script, the agent) never waits for a key.
  return GetConsoleProcessList(ids, 2) == 1 &&
         GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void waitForEnter() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  wchar_t typed[64];
  DWORD got = 0;
  // A console in line mode hands the input over once Enter is pressed.
  while (ReadConsoleW(in, typed, 64, &got, nullptr) && got > 0) {
    if (std::wstring_view(typed, got).find_first_of(L"\r\n") != std::wstring_view::npos) return;
  }
}

std::tm localTime(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

// The system's text, in the program's form: no line break or final period,
// and a lower-case first letter unless it starts an abbreviation.
std::string systemMessage(int code) {
  LPWSTR buffer = nullptr;
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text;
  if (size > 0 && buffer != nullptr) text.assign(buffer, size);
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return format("error %d", code);
  WORD second = 0;
  if (text.size() > 1) GetStringTypeW(CT_CTYPE1, &text[1], 1, &second);
  if (!(second & C1_UPPER)) {
    wchar_t first = text[0];
    if (LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_LOWERCASE, &text[0], 1, &first, 1, nullptr,
                      nullptr, 0) == 1) {
      text[0] = first;
    }
  }
  return toUTF8(text);
}

Error systemError(std::string_view op, std::string_view path, int code) {
  return Error(format("%s %s: %s", op, path, systemMessage(code)));
}

Error systemError(std::string_view op, int code) {
  return Error(format("%s: %s", op, systemMessage(code)));
}

Error lastSystemError(std::string_view what) { return systemError(what, lastError()); }

std::wstring modulePath() {
  // MAX_PATH is not a limit: grow until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::span<const std::string_view> caBundlePaths() { return {}; }

namespace {

// FILETIME counts 100 ns from 1601-01-01; this many of them lie before 1970.
constexpr int64_t kFileTimeAt1970 = 116444736000000000;

}  // namespace

Result<FileStamp> fileStamp(const std::string& path) {
  UniqueHandle file = openForStatus(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.get(), &info)) {
    return systemError("stat", path, lastError());
  }
  int64_t ticks = static_cast<int64_t>((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                       info.ftLastWriteTime.dwLowDateTime);
  return FileStamp{static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow),
                   WallTime{std::chrono::nanoseconds{(ticks - kFileTimeAt1970) * 100}}};
}

Result<WallTime> modificationTime(const std::string& path) {
  Result<FileStamp> stamp = fileStamp(path);
  if (!stamp) return stamp.error();
  return stamp->modified;
}

// The folder inherits the user's profile's permissions, which already keep other users out.
Status makePrivateDir(const std::string& path) {
  if (isDirectory(path)) return {};
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && path[cut - 1] != ':' && path[cut - 1] != '\\') {
    if (Status above = makePrivateDir(path.substr(0, cut)); !above) return above;
  }
  if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && isDirectory(path)) return {};
  return systemError("mkdir", path, static_cast<int>(error));
}

Status makePrivateFile(const std::string& path) {
  UniqueHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return systemError("create", path, lastError());
  return {};
}

namespace {

// A block the system allocated with LocalAlloc, freed when it goes.
struct FreeLocal {
  void operator()(void* block) const { LocalFree(block); }
};
using LocalBlock = std::unique_ptr<void, FreeLocal>;

// The token's information of one class (TokenUser, TokenOwner), or empty.
std::vector<char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), kind, nullptr, 0, &size);
  std::vector<char> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), kind, info.data(), size, &size)) return {};
  return info;
}

// Whether the SID is the user's, or the default owner of what the user makes (an elevated
// administrator's files are the Administrators group's).
bool isTheUsers(PSID owner) {
  std::vector<char> user = tokenInformation(TokenUser);
  if (!user.empty() && EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) {
    return true;
  }
  std::vector<char> made = tokenInformation(TokenOwner);
  return !made.empty() && EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(made.data())->Owner);
}

// "DOMAIN\name", or the SID's text ("S-1-5-...") where no account has it.
std::string accountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
    std::wstring account = domainSize > 0 ? std::wstring(domain) + L"\\" + name : name;
    return toUTF8(account);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  LocalBlock held(text);
  return toUTF8(text);
}

// Links are followed: the owner asked is that of what the path names.
Result<Privacy> checkOwner(const std::string& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  std::wstring wide = systemPath(path);
  DWORD error = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      &owner, nullptr, nullptr, nullptr, &raw);
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return Privacy{Privacy::Verdict::kMissing, {}, {}};
  }
  if (error != ERROR_SUCCESS) return systemError("stat", path, static_cast<int>(error));
  LocalBlock held(raw);
  if (!owner || isTheUsers(owner)) return Privacy{};
  return Privacy{Privacy::Verdict::kRefused, {}, accountName(owner)};
}

}  // namespace

// The folder's rights come from the user's profile, which keep other users out: only its owner
// is checked.
Result<Privacy> checkPrivateDir(const std::string& path) { return checkOwner(path); }

Result<Privacy> checkPrivateFile(const std::string& path) { return checkOwner(path); }

// A folder's read-only attribute does not stop new files in it on Windows: only the file.
Status checkWritable(const std::string& path) {
  UniqueHandle file(CreateFileW(systemPath(path).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return systemError("write", path, lastError());
  return {};
}

Status renameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return systemError("rename", from, lastError());
  }
  return {};
}

Status removeFile(const std::string& path) {
  if (!DeleteFileW(systemPath(path).c_str())) return systemError("remove", path, lastError());
  return {};
}

// The system names the open file in its "\\?\" form; the program's paths are without it.
Result<std::string> realPath(const std::string& path) {
  UniqueHandle file = openForStatus(path);
  if (!file) return systemError("realpath", path, lastError());
  constexpr size_t kLongestPath = 32768;  // UTF-16 units, as the "\\?\" form allows
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetFinalPathNameByHandleW(file.get(), name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (size > 0 && size < name.size()) {
      name.resize(size);
      break;
    }
    // Windows says how much room the name needs (its terminating zero counted); wine only fails
    // with ERROR_MORE_DATA.
    if (size == 0 && GetLastError() != ERROR_MORE_DATA) {
      return systemError("realpath", path, lastError());
    }
    if (name.size() > kLongestPath) {
      return systemError("realpath", path, ERROR_FILENAME_EXCED_RANGE);
    }
    name.resize(std::max<size_t>(size, name.size() * 2));
  }
  if (name.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + toUTF8(std::wstring_view(name).substr(8));
  if (name.starts_with(L"\\\\?\\")) return toUTF8(std::wstring_view(name).substr(4));
  return toUTF8(name);
}

}  // namespace platform
