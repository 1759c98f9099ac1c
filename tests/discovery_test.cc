#include "discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAccount = "76561198000000001";
constexpr const char* kOther = "76561198000000002";

TEST(IsSteamIDTest, ExactlySeventeenASCIIDigits) {
  EXPECT_TRUE(isSteamID("76561198000000001"));
  EXPECT_TRUE(isSteamID("00000000000000000"));
  for (const char* name : {
           "",
           "7656119800000000",     // 16 digits
           "765611980000000012",   // 18 digits
           "7656119800000000a",    // a letter
           "76561198000000001\n",  // trailing line break
           "\n76561198000000001", " 76561198000000001",
           "7656119800000000１",  // full-width digit one
           "٧٦٥٦١١٩٨٠٠٠٠٠٠٠٠١",   // Arabic-Indic digits
       }) {
    EXPECT_FALSE(isSteamID(name)) << "matched \"" << name << "\"";
  }
}

// A save root on disk; paths are built the way the program builds them.
class DiscoverTest : public ::testing::Test {
 protected:
  std::string root() const { return tmp_.str(); }
  std::string path(std::initializer_list<std::string_view> parts) const {
    std::string base = root();
    std::vector<std::string_view> all{base};
    all.insert(all.end(), parts);
    return joinPath(platform::nativePathStyle(), all);
  }
  std::string run(std::string_view account, std::string_view profile, std::string_view name) {
    return tmp_.file(fs::path("steam") / account / profile / "saves" / "history" / name);
  }
  std::string history(std::string_view account, std::string_view profile) {
    return tmp_.dir(fs::path("steam") / account / profile / "saves" / "history");
  }
  DiscoveryResult discoverOk() {
    Result<DiscoveryResult> result = discover(root());
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : DiscoveryResult{};
  }

  TempDir tmp_;
};

// Cases that need symbolic links made by the test, or the POSIX wording of failures.
class DiscoverPosixTest : public DiscoverTest {
 protected:
  void SetUp() override {
    if (platform::nativePathStyle() != PathStyle::kPOSIX) GTEST_SKIP() << "POSIX only";
  }
};

TEST_F(DiscoverPosixTest, OnlyRealFoldersNamedLikeSteamIDsAreAccounts) {
  std::string wanted = run(kAccount, "profile1", "a.run");
  for (const char* name : {"7656119800000000", "765611980000000012", "7656119800000000a",
                           "7656119800000000１", "76561198000000001\n"}) {
    run(name, "profile1", "a.run");
  }
  tmp_.file(fs::path("steam") / kOther);  // a file, not a folder
  // A link to a real account folder, under a name of its own.
  fs::create_directory_symlink(tmp_.path() / "steam" / kAccount,
                               tmp_.path() / "steam" / "76561198000000003");

  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {wanted}}}));
}

TEST_F(DiscoverTest, NamesBelowTheAccountCompareExactly) {
  std::string bare = run(kAccount, "profile", "a.run");
  std::string dotRun = run(kAccount, "profile", ".run");
  run(kAccount, "profile", "X.RUN");
  run(kAccount, "profile", "b.run.bak");
  run(kAccount, "profile", "c.runs");
  run(kAccount, "Profile1", "a.run");
  run(kAccount, "xprofile", "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile2" / "Saves" / "history" / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile3" / "saves" / "History" / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile4" / "saves" / "history");  // a file
  tmp_.file(fs::path("steam") / kAccount / "profile5");                        // a file
  tmp_.file(fs::path("steam") / kAccount / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile6" / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile7" / "saves" / "a.run");

  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {dotRun, bare}}}));
}

TEST_F(DiscoverTest, AccountsWithoutRunFilesAreLeftOut) {
  history(kAccount, "profile1");                      // empty history
  run(kAccount, "profile2", "notes.txt");             // nothing ending in .run
  tmp_.dir(fs::path("steam") / kOther / "profile1");  // no saves
  tmp_.dir(fs::path("steam") / "76561198000000003");  // no profiles
  EXPECT_EQ(discoverOk(), DiscoveryResult{});
}

TEST_F(DiscoverTest, EmptySteamFolderGivesEmptyResult) {
  tmp_.dir("steam");
  EXPECT_EQ(discoverOk(), DiscoveryResult{});
}

TEST_F(DiscoverTest, ProfilesMergeIntoOneSortedList) {
  // Created out of order; expected in byte order of the whole path.
  run(kAccount, "profile2", "a.run");
  run(kAccount, "profile10", "b.run");
  run(kAccount, "profile10", "a.run");
  run(kAccount, "profile1", "b.run");
  run(kAccount, "profile1", "a.run");
  run(kOther, "profile", "z.run");

  std::vector<std::string> want = {
      path({"steam", kAccount, "profile1", "saves", "history", "a.run"}),
      path({"steam", kAccount, "profile1", "saves", "history", "b.run"}),
      path({"steam", kAccount, "profile10", "saves", "history", "a.run"}),
      path({"steam", kAccount, "profile10", "saves", "history", "b.run"}),
      path({"steam", kAccount, "profile2", "saves", "history", "a.run"}),
  };
  std::ranges::sort(want);  // the separator decides where profile10 goes
  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found,
            (DiscoveryResult{
                {kAccount, want},
                {kOther, {path({"steam", kOther, "profile", "saves", "history", "z.run"})}}}));
}

TEST_F(DiscoverTest, FinishedRunsAreLeftOutAndTheRestSortedOverManyProfiles) {
  // Profile names where one extends another: the whole path decides, not the profile's name
  // ('!' and '-' sort before the separator, 'a' after it).
  const std::vector<std::string> profiles = {"profile1",  "profile1!", "profile1-x",
                                             "profile1a", "profile10", "profile2"};
  RunBook book(platform::nativePathStyle());
  std::vector<std::string> want;
  for (const std::string& profile : profiles) {
    for (const char* name : {"b.run", "a.run", "a.run.run"}) {
      std::string file = run(kAccount, profile, name);
      // Every other file is finished already.
      if (want.size() % 2 == 0) {
        want.push_back(file);
      } else {
        book.finish(file);
        want.push_back("");
      }
    }
  }
  std::erase(want, "");
  std::ranges::sort(want);
  for (const char* name : {"a.run", "b.run"}) book.finish(run(kOther, "profile1", name));

  Result<DiscoveryResult> found = discover(root(), book);
  ASSERT_TRUE(found) << found.error().message();
  // An account whose run files are all finished keeps its place, with nothing left to send.
  EXPECT_EQ(*found, (DiscoveryResult{{kAccount, want}, {kOther, {}}}));
  EXPECT_EQ(discoverOk().at(kAccount).size(), profiles.size() * 3);
}

TEST_F(DiscoverPosixTest, LinksBelowTheAccountAreFollowed) {
  std::string account = tmp_.dir(fs::path("steam") / kAccount);
  tmp_.file(fs::path("elsewhere") / "profile" / "saves" / "history" / "a.run");
  tmp_.file(fs::path("shared-saves") / "history" / "b.run");
  tmp_.file(fs::path("shared-history") / "c.run");
  tmp_.dir(fs::path("steam") / kAccount / "profile2");
  tmp_.dir(fs::path("steam") / kAccount / "profile3" / "saves");
  fs::create_directory_symlink(tmp_.path() / "elsewhere" / "profile",
                               fs::path(account) / "profile1");
  fs::create_directory_symlink(tmp_.path() / "shared-saves",
                               fs::path(account) / "profile2" / "saves");
  fs::create_directory_symlink(tmp_.path() / "shared-history",
                               fs::path(account) / "profile3" / "saves" / "history");
  // Links that lead nowhere useful are passed over.
  fs::create_symlink(tmp_.path() / "missing", fs::path(account) / "profile8");
  fs::create_symlink(tmp_.file("a-file"), fs::path(account) / "profile9");

  DiscoveryResult found = discoverOk();
  EXPECT_EQ(
      found,
      (DiscoveryResult{{kAccount,
                        {
                            path({"steam", kAccount, "profile1", "saves", "history", "a.run"}),
                            path({"steam", kAccount, "profile2", "saves", "history", "b.run"}),
                            path({"steam", kAccount, "profile3", "saves", "history", "c.run"}),
                        }}}));
}

TEST_F(DiscoverPosixTest, RunEntriesAreTakenWhateverTheirKind) {
  std::string dir = history(kAccount, "profile1");
  std::string file = run(kAccount, "profile1", "a.run");
  std::string folder = tmp_.dir(fs::path(dir) / "x.run");
  std::string dangling = path({"steam", kAccount, "profile1", "saves", "history", "b.run"});
  fs::create_symlink(tmp_.path() / "missing", dangling);

  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {file, dangling, folder}}}));
}

TEST_F(DiscoverTest, UnreadableFoldersBelowTheAccountAreSkipped) {
  std::string wanted = run(kAccount, "profile1", "a.run");
  run(kAccount, "profile2", "a.run");
  fs::permissions(tmp_.path() / "steam" / kAccount / "profile2", fs::perms::none);
  if (platform::listDir(path({"steam", kAccount, "profile2"})).entries.size() > 0) {
    GTEST_SKIP() << "permissions are not enforced here (running as root?)";
  }
  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {wanted}}}));
}

TEST_F(DiscoverPosixTest, RootWithPatternCharactersIsTakenAsWritten) {
  std::string wanted = tmp_.file(fs::path("save[1]*?") / "steam" / kAccount / "profile" / "saves" /
                                 "history" / "a.run");
  tmp_.file(fs::path("save1") / "steam" / kAccount / "profile" / "saves" / "history" / "b.run");
  Result<DiscoveryResult> found = discover(path({"save[1]*?"}));
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (DiscoveryResult{{kAccount, {wanted}}}));
}

TEST_F(DiscoverPosixTest, UnlistableSteamFolderFails) {
  struct Case {
    const char* name;
    std::function<std::string()> makeRoot;  // returns the save root
    std::string wantCause;                  // with "<steam>" for the steam folder's path
  };
  const Case cases[] = {
      {"missing root", [&] { return path({"missing"}); },
       "open <steam>: no such file or directory"},
      {"root is a file", [&] { return tmp_.file("root-file"); }, "open <steam>: not a directory"},
      {"steam is a file",
       [&] {
         tmp_.file(fs::path("steam-file") / "steam");
         return path({"steam-file"});
       },
       "readdir <steam>: not a directory"},
  };
  for (const Case& c : cases) {
    std::string saveRoot = c.makeRoot();
    std::string steam = saveRoot + "/steam";
    std::string cause = c.wantCause;
    cause.replace(cause.find("<steam>"), 7, steam);

    Result<DiscoveryResult> found = discover(saveRoot);
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().message(), "reading " + steam + ": " + cause) << c.name;
    ASSERT_TRUE(found.error().cause()) << c.name;
    EXPECT_EQ(found.error().cause()->message(), cause) << c.name;
  }
}

// Discovery sorts with std::string's order, which compares bytes as unsigned.
TEST(PathOrder, UnsignedByteOrderOverTheWholePath) {
  std::vector<std::string> paths = {
      "C:\\s\\profile2\\saves\\history\\a.run",  "C:\\s\\profile1\\saves\\history\\a.run",
      "C:\\s\\profile10\\saves\\history\\a.run", "C:\\s\\profile1\\saves\\history\\\xc3\xa9.run",
      "C:\\s\\profile1\\saves\\history\\z.run",  "C:\\s\\profile1\\saves\\history\\a.run.run",
  };
  std::ranges::sort(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       // '0' (0x30) sorts before '\' (0x5c).
                       "C:\\s\\profile10\\saves\\history\\a.run",
                       "C:\\s\\profile1\\saves\\history\\a.run",
                       "C:\\s\\profile1\\saves\\history\\a.run.run",
                       "C:\\s\\profile1\\saves\\history\\z.run",
                       // Non-ASCII bytes are above every ASCII one.
                       "C:\\s\\profile1\\saves\\history\\\xc3\xa9.run",
                       "C:\\s\\profile2\\saves\\history\\a.run",
                   }));

  std::vector<std::string> posix = {"/s/profile2/a.run", "/s/profile10/a.run", "/s/profile1/a.run"};
  std::ranges::sort(posix);
  EXPECT_EQ(posix, (std::vector<std::string>{"/s/profile1/a.run", "/s/profile10/a.run",
                                             "/s/profile2/a.run"}));
}

}  // namespace
