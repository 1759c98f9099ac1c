// The Windows platform layer against the real system (under wine on Linux
// hosts): UTF-16 conversion, long paths, failure wording, byte-exact output.
// Built only where platform_win32.cc is.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "platform_win32.h"
#include "support/files.h"
#include "wine_win32.h"

namespace {

// Uses the system call directly instead of the platform layer, so that a conversion fault there
// cannot hide behind the same fault here.
std::wstring wide(const std::string& text) {
  // The first call only measures, the second fills. With the length given, no NUL is counted in;
  // for empty text the call returns 0 and the result is empty.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Fixtures are made through the "\\?\" form, so that they do not depend on
// the code under test handling long paths.
std::wstring longForm(const std::string& path) { return L"\\\\?\\" + wide(path); }

// Makes one level only: the parent must exist and the folder must not. The path needs backslashes,
// because "\\?\" takes "/" as it stands. A failed ASSERT leaves this helper, not the test that
// called it.
void makeDir(const std::string& path) {
  ASSERT_TRUE(CreateDirectoryW(longForm(path).c_str(), nullptr)) << path << " " << GetLastError();
}

void writeFile(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS empties a file that is already there.
  HANDLE h = CreateFileW(longForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
  DWORD written = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  // Closed before the check, so that a failed write does not leave the file open, which would keep
  // TearDown from deleting it.
  CloseHandle(h);
  ASSERT_TRUE(ok && written == bytes.size()) << path;
}

// Reads through appendFile, which is itself under test here. The check is an EXPECT because a
// fatal one cannot return from a function with a result; after a failure the caller gets whatever
// was read.
std::string readWhole(const std::string& path) {
  std::string bytes;
  Status status = appendFile(path, bytes);
  EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().message());
  return bytes;
}

// Deletes from the bottom up, as RemoveDirectoryW takes only empty folders. Expects the "\\?\"
// form, which the children inherit. Results are not looked at: what cannot be deleted stays.
void removeTree(const std::wstring& longPath) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((longPath + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // The search also lists the folder itself and its parent; following "." would recurse
      // without end, and ".." would climb out of the tree.
      if (name == L"." || name == L"..") continue;
      std::wstring child = longPath + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &found));
    // An open search can keep the folder in use, so it ends before the folder is removed.
    FindClose(find);
  }
  RemoveDirectoryW(longPath.c_str());
}

// Gives each test a fresh folder below the system's temp folder, made in SetUp and removed in
// TearDown even when the test fails. Paths are kept in UTF-8, as the platform layer takes them,
// and widened by the helpers above.
class PlatformWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    DWORD size = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(size, 0u);
    // The process ID keeps runs side by side apart, the tick count the tests of one run.
    std::wstring name = L"razuviz-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64());
    // The size returned leaves out the NUL, and the temp path already ends in a backslash.
    std::wstring rootWide = std::wstring(temp, size) + name;
    int n = WideCharToMultiByte(CP_UTF8, 0, rootWide.data(), static_cast<int>(rootWide.size()),
                                nullptr, 0, nullptr, nullptr);
    root_.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, rootWide.data(), static_cast<int>(rootWide.size()),
                        root_.data(), n, nullptr, nullptr);
    // Fails if the name is taken, so a test does not start among old files; gtest skips the test
    // body after a fatal failure in SetUp.
    makeDir(root_);
  }
  void TearDown() override { removeTree(longForm(root_)); }

  // `name` may go several levels down, as in "mine\\f", but with backslashes wherever a fixture
  // helper gets the result.
  std::string path(const std::string& name) const { return root_ + "\\" + name; }

  std::string root_;
};

// The system's text follows "<op> <path>: ", without a line break or final
// period, starting lower-case like the program's own messages.
void expectSystemMessage(const std::string& message, const std::string& prefix) {
  // Fatal, because the text is cut off behind the prefix next. The wording depends on the system's
  // language, so only its form is checked.
  ASSERT_EQ(message.substr(0, prefix.size()), prefix) << message;
  std::string text = message.substr(prefix.size());
  ASSERT_FALSE(text.empty());
  EXPECT_FALSE(text.back() == '.' || text.back() == '\n' || text.back() == '\r' ||
               text.back() == ' ')
      << message;
  // A capital is let through only when a second one follows, as in an abbreviation: "The system"
  // fails, "the system" and "DLL" pass. For a text of one character, text[1] is the string's
  // closing NUL.
  EXPECT_FALSE(text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z')) << message;
}

TEST_F(PlatformWin32Test, ListDirGivesUTF8NamesAndTellsFoldersFromFiles) {
  // The last character before ".run" lies beyond U+FFFF: four bytes in UTF-8, a surrogate pair in
  // UTF-16. Converting the halves one by one would spoil it.
  const std::string unicodeName = "Ünïcödé 名前 \xF0\x9F\x98\x80.run";
  makeDir(path("profile1"));
  writeFile(path(unicodeName), "x");
  writeFile(path(".hidden"), "");

  DirListing listing = listDir(root_);
  ASSERT_TRUE(listing.status.ok()) << listing.status.error().message();
  // Strings compare as unsigned bytes, so "." (0x2E) comes before "p" (0x70) and the first byte of
  // "Ü" (0xC3) last. The fixed indexes below rest on this.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(listing.entries.size(), 3u);
  EXPECT_EQ(listing.entries[0].name, ".hidden");
  EXPECT_FALSE(listing.entries[0].isDir);
  EXPECT_EQ(listing.entries[1].name, "profile1");
  EXPECT_TRUE(listing.entries[1].isDir);
  EXPECT_FALSE(listing.entries[1].isLink);
  EXPECT_EQ(listing.entries[2].name, unicodeName);
  EXPECT_FALSE(listing.entries[2].isDir);

  EXPECT_EQ(readWhole(path(unicodeName)), "x");
  // A trailing separator, as in a drive root, lists the same folder.
  EXPECT_EQ(listDir(root_ + "\\").entries.size(), 3u);
}

TEST_F(PlatformWin32Test, ListDirFailuresNameTheOperation) {
  writeFile(path("a file"), "data");
  // A missing folder and a missing parent are different error codes in Windows, and both must be
  // reported as "open". A file gives "readdir", as in the POSIX layer.
  struct Case {
    std::string path;
    std::string op;
  } cases[] = {
      {path("missing"), "open"},
      {path("missing\\deeper"), "open"},
      {path("a file"), "readdir"},
  };
  for (const Case& c : cases) {
    DirListing listing = listDir(c.path);
    EXPECT_TRUE(listing.entries.empty()) << c.path;
    ASSERT_FALSE(listing.status.ok()) << c.path;
    // The message has to show the path as given, without any long-path prefix.
    expectSystemMessage(listing.status.error().message(), c.op + " " + c.path + ": ");
  }
}

TEST_F(PlatformWin32Test, PathsLongerThanMaxPathWork) {
  std::string deep = root_;
  for (char c : std::string("abcde")) {
    // Each level adds 61 characters, 305 in all, which passes MAX_PATH (260) whatever the root's
    // length, while each name stays below the limit of 255.
    deep += "\\" + std::string(60, c);
    makeDir(deep);
  }
  ASSERT_GT(deep.size(), size_t{MAX_PATH});
  const std::string file = deep + "\\long.run";
  writeFile(file, "long path content");

  EXPECT_TRUE(platform::isDirectory(deep));
  DirListing listing = listDir(deep);
  ASSERT_TRUE(listing.status.ok()) << listing.status.error().message();
  ASSERT_EQ(listing.entries.size(), 1u);
  EXPECT_EQ(listing.entries[0].name, "long.run");
  Result<int64_t> size = platform::fileSize(file);
  ASSERT_TRUE(size.ok()) << size.error().message();
  EXPECT_EQ(*size, 17);
  EXPECT_EQ(readWhole(file), "long path content");

  // The long form skips the system's own clean-up of "/" and "..".
  std::string messy = file;
  std::replace(messy.begin(), messy.end(), '\\', '/');
  // Goes in before the slash of "/long.run", so the path ends in eee/../eee/long.run, with the 60
  // letters cut short here. It reaches the same file only if "/" and ".." are worked out before
  // the long form is used.
  messy.insert(messy.rfind('/'), "/../" + std::string(60, 'e'));
  EXPECT_EQ(readWhole(messy), "long path content");
}

TEST_F(PlatformWin32Test, AppendFileAddsTheBytesUnchanged) {
  // CR LF, NUL and Ctrl-Z would not survive a text-mode read.
  const std::string bytes("a\r\nb\0c\n\x1a tail", 12);
  writeFile(path("binary.run"), bytes);
  writeFile(path("empty.run"), "");

  std::string out = "kept:";
  ASSERT_TRUE(appendFile(path("binary.run"), out).ok());
  EXPECT_EQ(out, "kept:" + bytes);
  ASSERT_TRUE(appendFile(path("empty.run"), out).ok());
  // The same value as before: the empty file added nothing.
  EXPECT_EQ(out, "kept:" + bytes);

  std::string untouched = "before";
  Status missing = appendFile(path("missing.run"), untouched);
  ASSERT_FALSE(missing.ok());
  expectSystemMessage(missing.error().message(), "open " + path("missing.run") + ": ");
  // A failed open leaves the caller's string as it was.
  EXPECT_EQ(untouched, "before");
}

TEST_F(PlatformWin32Test, StatusQueriesFollowThePath) {
  makeDir(path("folder"));
  // More than 16 bits can hold: cut short, the size would read 4464.
  writeFile(path("file.run"), std::string(70000, 'z'));

  EXPECT_TRUE(platform::isDirectory(path("folder")));
  EXPECT_FALSE(platform::isDirectory(path("file.run")));
  EXPECT_FALSE(platform::isDirectory(path("missing")));

  Result<int64_t> size = platform::fileSize(path("file.run"));
  ASSERT_TRUE(size.ok()) << size.error().message();
  EXPECT_EQ(*size, 70000);
  Result<int64_t> missing = platform::fileSize(path("missing.run"));
  ASSERT_FALSE(missing.ok());
  expectSystemMessage(missing.error().message(), "stat " + path("missing.run") + ": ");
}

// The object's owner as text ("S-1-5-18"), or empty.
std::wstring ownerOf(const std::string& path) {
  // `owner` will point into `descriptor`, so it is not freed by itself, and the descriptor has to
  // live until the SID has been turned into text.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = longForm(path);
  std::wstring text;
  if (GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
    wchar_t* sid = nullptr;
    if (owner && ConvertSidToStringSidW(owner, &sid)) {
      text = sid;
      LocalFree(sid);
    }
    LocalFree(descriptor);
  }
  return text;
}

// Whether the object's owner is now the SID written as `sid`. Windows lets only a user with
// the right to restore files give an object away; wine says yes and keeps the user as owner.
bool setOwner(const std::string& path, const wchar_t* sid) {
  PSID owner = nullptr;
  if (!ConvertStringSidToSidW(sid, &owner)) return false;
  std::wstring name = longForm(path);
  // The call takes a pointer to non-const text, hence data() on a local copy.
  DWORD error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      owner, nullptr, nullptr, nullptr);
  // Here the SID is a block of its own from ConvertStringSidToSidW, so it is freed directly,
  // unlike the one in ownerOf.
  LocalFree(owner);
  return error == ERROR_SUCCESS && ownerOf(path) == sid;
}

TEST_F(PlatformWin32Test, OnlyTheUsersOwnFoldersAndFilesArePrivate) {
  using Verdict = platform::Privacy::Verdict;
  makeDir(path("mine"));
  writeFile(path("mine\\f"), "x");
  Result<platform::Privacy> checked = platform::checkPrivateDir(path("mine"));
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->verdict, Verdict::kPrivate);
  EXPECT_EQ(platform::checkPrivateFile(path("mine\\f"))->verdict, Verdict::kPrivate);
  // As in the POSIX layer, a missing file is a verdict, not an error.
  EXPECT_EQ(platform::checkPrivateFile(path("mine\\missing"))->verdict, Verdict::kMissing);

  makeDir(path("theirs"));
  // S-1-5-18 is the local system account. The checks on the user's own folder have run by now, so
  // a skip gives up only the part about other owners.
  if (!setOwner(path("theirs"), L"S-1-5-18")) {
    GTEST_SKIP() << "cannot give a folder to another account here (wine keeps the user as the "
                    "owner of every file)";
  }
  checked = platform::checkPrivateDir(path("theirs"));
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->verdict, Verdict::kRefused);
  // Only that there is a name: account names differ with the system's language.
  EXPECT_FALSE(checked->owner.empty());
}

// 2023-11-14 22:13:20.1234567 UTC in FILETIME's 100 ns steps since 1601.
constexpr uint64_t kSomeFileTime = 116444736000000000 + 17000000001234567;

void setLastWriteTime(const std::string& path, uint64_t fileTime) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it only files could
  // be stamped.
  HANDLE h = CreateFileW(longForm(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
  // FILETIME holds the low 32 bits first, then the high ones.
  FILETIME time{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)};
  // The two null pointers leave the creation and access times as they are.
  BOOL ok = SetFileTime(h, nullptr, nullptr, &time);
  CloseHandle(h);
  ASSERT_TRUE(ok) << path;
}

TEST_F(PlatformWin32Test, ModificationTimeIsTheLastWriteTimeSince1970) {
  makeDir(path("folder"));
  writeFile(path("folder\\file.run"), "x");
  // 10'000'000 steps of 100 ns are one second, so file and folder cannot be mixed up.
  setLastWriteTime(path("folder\\file.run"), kSomeFileTime + 10'000'000);
  // The folder comes last, since writing the file into it had set its time to now.
  setLastWriteTime(path("folder"), kSomeFileTime);

  Result<platform::WallTime> folder = platform::modificationTime(path("folder"));
  ASSERT_TRUE(folder.ok()) << folder.error().message();
  // Without the 116444736000000000 steps up to 1970, 17000000001234567 remain; times 100 ns that
  // is 1'700'000'000'123'456'700.
  EXPECT_EQ(folder->time_since_epoch().count(), int64_t{1'700'000'000'123'456'700});
  Result<platform::WallTime> file = platform::modificationTime(path("folder\\file.run"));
  ASSERT_TRUE(file.ok()) << file.error().message();
  EXPECT_EQ(file->time_since_epoch().count(), int64_t{1'700'000'001'123'456'700});

  Result<platform::WallTime> missing = platform::modificationTime(path("missing"));
  ASSERT_FALSE(missing.ok());
  expectSystemMessage(missing.error().message(), "stat " + path("missing") + ": ");
}

TEST_F(PlatformWin32Test, RealPathGivesOneNameForEachFolder) {
  makeDir(path("Folder"));
  std::string deep = path("Folder");
  for (char c : std::string("abcde")) {
    deep += "\\" + std::string(60, c);
    makeDir(deep);
  }
  Result<std::string> real = platform::realPath(path("Folder"));
  ASSERT_TRUE(real.ok()) << real.error().message();
  // The name comes back in the case it was created with.
  EXPECT_TRUE(real->ends_with("\\Folder")) << *real;
  EXPECT_FALSE(real->starts_with("\\\\?\\")) << *real;

  // Another spelling of the same folder: other case, "/", "." and "..".
  std::string other = path("folder/./x/../");
  Result<std::string> same = platform::realPath(other);
  ASSERT_TRUE(same.ok()) << same.error().message();
  EXPECT_EQ(*same, *real);

  // Longer than MAX_PATH, both the path given and the name the system hands back. Wine 8 cannot
  // name such a folder (ERROR_MORE_DATA whatever the room): the call must still end, and say so.
  Result<std::string> longReal = platform::realPath(deep);
  if (runsUnderWine()) {
    ASSERT_FALSE(longReal.ok());
    expectSystemMessage(longReal.error().message(), "realpath " + deep + ": ");
  } else {
    ASSERT_TRUE(longReal.ok()) << longReal.error().message();
    // Only the part below "Folder" is taken from `deep`. The part above may be spelled differently
    // in the real path, for example when the temp path holds a short 8.3 name.
    EXPECT_EQ(*longReal, *real + deep.substr(path("Folder").size()));
  }

  Result<std::string> missing = platform::realPath(path("missing"));
  ASSERT_FALSE(missing.ok());
  expectSystemMessage(missing.error().message(), "realpath " + path("missing") + ": ");
}

TEST(PlatformWin32, GetEnvConvertsAndTellsUnsetFromEmpty) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_TEST_VALUE", wide("Zoë 名前").c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_TEST_EMPTY", L""));
  // A null value removes the variable, so one inherited from outside cannot disturb the test; the
  // empty string above sets it to empty.
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_TEST_UNSET", nullptr));
  // 5000 UTF-16 units become 10'000 bytes of UTF-8, so neither a small fixed buffer nor room for
  // one byte per character would do.
  std::wstring longValue(5000, L'ß');
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_TEST_LONG", longValue.c_str()));

  EXPECT_EQ(platform::getEnv("RAZUVIZ_TEST_VALUE"), "Zoë 名前");
  // value_or gives "unset" for a missing variable, so only one that is set and empty passes.
  EXPECT_EQ(platform::getEnv("RAZUVIZ_TEST_EMPTY").value_or("unset"), "");
  EXPECT_FALSE(platform::getEnv("RAZUVIZ_TEST_UNSET").has_value());
  std::optional<std::string> got = platform::getEnv("RAZUVIZ_TEST_LONG");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(wide(*got), longValue);
}

TEST(PlatformWin32, SystemErrorUsesTheSystemText) {
  for (int code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    expectSystemMessage(platform::systemError("open", "C:\\x y", code).message(), "open C:\\x y: ");
  }
  // Windows sets aside codes with bit 29 for applications and has no text for this one, so the
  // message falls back to the number in decimal: 0x2000ABCD is 536914893.
  EXPECT_EQ(platform::systemError("stat", "p", 0x2000ABCD).message(), "stat p: error 536914893");
  // Without a path, the operation is followed straight by the colon.
  expectSystemMessage(platform::systemError("CreatePipe", ERROR_ACCESS_DENIED).message(),
                      "CreatePipe: ");
  EXPECT_EQ(platform::systemError("CreatePipe", 0x2000ABCD).message(),
            "CreatePipe: error 536914893");
}

TEST(PlatformWin32, LastSystemErrorTellsTheLastCode) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  // toUTF8 runs between SetLastError and the body of lastSystemError. If the conversion changed
  // the thread's last error, the wrong text would come out.
  Error error = platform::lastSystemError("start " + platform::toUTF8(L"C:\\Zoë\\razuviz.exe"));
  EXPECT_EQ(error.message(),
            platform::systemError("start C:\\Zoë\\razuviz.exe", ERROR_FILE_NOT_FOUND).message());
}

TEST(PlatformWin32, UniqueHandleClosesWhatItHoldsOnce) {
  HANDLE raw = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  DWORD flags = 0;
  {
    platform::UniqueHandle first(raw);
    // From here on `second` alone owns the handle. If `first` kept it too, it would be closed
    // twice at the end of the block.
    platform::UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    ASSERT_TRUE(second);
    EXPECT_EQ(second.get(), raw);
    // Serves as a probe: the call succeeds while the handle is open and fails once it is closed.
    EXPECT_TRUE(GetHandleInformation(raw, &flags));
  }
  EXPECT_FALSE(GetHandleInformation(raw, &flags)) << "still open after its owner went";
  // A failed CreateFile's INVALID_HANDLE_VALUE is no handle, and nothing to close.
  EXPECT_FALSE(platform::UniqueHandle(INVALID_HANDLE_VALUE));
}

TEST(PlatformWin32, ModulePathNamesThisExecutable) {
  wchar_t self[4096];
  DWORD size = GetModuleFileNameW(nullptr, self, 4096);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(platform::modulePath(), std::wstring(self, size));
}

TEST(PlatformWin32, RandomBytesFillTheBuffer) {
  std::vector<uint8_t> a(64), b(64);
  ASSERT_TRUE(platform::randomBytes(a.data(), a.size()).ok());
  ASSERT_TRUE(platform::randomBytes(b.data(), b.size()).ok());
  // Two equal draws of 64 random bytes are beyond any real chance, so equality means a buffer was
  // not filled.
  EXPECT_NE(a, b);
}

// Quotes one argument so that the command-line parser gives it back as it is.
std::wstring quoteArg(const std::wstring& arg) {
  // An argument without blanks or quotes can go bare, even with backslashes in it. An empty one
  // needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back until the next character is known, as the parser treats them
  // specially only in front of a quote.
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      backslashes++;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: \" becomes \\\".
    // Before any other character they stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows, so these are doubled too; a single one would escape it and run this
  // argument into the next.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE inheritableFile(const std::string& path, DWORD access, DWORD disposition) {
  // Handles are not inherited by default; TRUE here lets the child process use this one as a
  // standard stream. The caller closes it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs in a child process started by the test below, with its arguments and
// a file for its findings.
TEST(PlatformWin32Child, DISABLED_ReportArgsAndWriteStderr) {
  // Set by the parent test. When the test is started by hand without the variable, it stops here.
  std::optional<std::string> out = platform::getEnv("RAZUVIZ_CHILD_OUT");
  ASSERT_TRUE(out.has_value());
  // This binary starts at main, not wmain: the wide arguments as the runtime
  // would hand them to wmain come from the command line here.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  ASSERT_NE(argv, nullptr);
  std::string joined;
  // One argument per line, an empty one as an empty line. The parent splits at the line breaks, so
  // no argument may contain one.
  for (const std::string& arg : platform::commandLineArgs(argc, argv)) joined += arg + '\n';
  LocalFree(argv);
  writeFile(*out, joined);
  // The angle brackets let the parent find this text among anything else on stderr.
  platform::writeStderr("<line one\nzwei ü\n>");
}

TEST_F(PlatformWin32Test, ChildGetsWideArgumentsAndWritesStderrUnchanged) {
  const std::vector<std::string> args = {
      "plain",
      "with space",
      "quote\"inside",
      "trailing\\",
      "back\\\\slash \\\"q\\",
      "Ünï 名前 \xF0\x9F\x98\x80",
      "",
  };
  wchar_t self[4096];
  DWORD selfSize = GetModuleFileNameW(nullptr, self, 4096);
  ASSERT_GT(selfSize, 0u);
  // No program name is passed to CreateProcessW on its own, so it takes the first word of the
  // command line; the quotes hold a path with blanks together.
  std::wstring commandLine =
      quoteArg(std::wstring(self, selfSize)) +
      L" --gtest_also_run_disabled_tests"
      L" --gtest_filter=PlatformWin32Child.DISABLED_ReportArgsAndWriteStderr";
  for (const std::string& arg : args) commandLine += L" " + quoteArg(wide(arg));

  // The child gets a copy of this process's environment, so the variable has to be set before the
  // start and can go right after it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_CHILD_OUT", wide(path("args.txt")).c_str()));
  HANDLE err = inheritableFile(path("stderr.txt"), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE nul = inheritableFile("NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = nul;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. TRUE turns
  // handle inheritance on, which the standard handles in `startup` need.
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &process);
  // The child holds its own copies by now; these are closed before the checks, so that a failed
  // start leaks nothing.
  CloseHandle(err);
  CloseHandle(nul);
  SetEnvironmentVariableW(L"RAZUVIZ_CHILD_OUT", nullptr);
  ASSERT_TRUE(started) << GetLastError();
  DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  // A child that hangs for a minute is ended, so that it neither outlives the test nor keeps the
  // files open.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Checked only after both process handles are closed.
  ASSERT_EQ(waited, WAIT_OBJECT_0);
  EXPECT_EQ(exitCode, 0u);

  std::string joined = readWhole(path("args.txt"));
  std::vector<std::string> got;
  // Each argument ends in a line break, so "a\n\n" gives "a" and "", and the empty last argument
  // is not lost.
  for (size_t start = 0, end; (end = joined.find('\n', start)) != std::string::npos;
       start = end + 1) {
    got.push_back(joined.substr(start, end - start));
  }
  // The three others are the program's path and the two gtest flags.
  ASSERT_GE(got.size(), args.size() + 3);
  EXPECT_EQ(wide(got[0]), std::wstring(self, static_cast<size_t>(selfSize)));
  // The test's own arguments stand at the end of the command line, so they are compared from the
  // back.
  EXPECT_EQ(
      std::vector<std::string>(got.end() - static_cast<std::ptrdiff_t>(args.size()), got.end()),
      args);

  // "\n" stays "\n" on a file: no text-mode translation.
  std::string written = readWhole(path("stderr.txt"));
  size_t open = written.find('<');
  ASSERT_NE(open, std::string::npos) << written;
  EXPECT_EQ(written.substr(open, written.find('>', open) + 1 - open), "<line one\nzwei ü\n>");
}

}  // namespace
