// Discovery over POSIX folder trees: symbolic links, permissions, and the POSIX wording of
// failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "discovery_fixture.h"
#include "platform.h"
#include "support/files.h"

namespace fs = std::filesystem;

namespace {

TEST_F(DiscoverTest, OnlyRealFoldersNamedLikeSteamIDsAreAccounts) {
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

TEST_F(DiscoverTest, LinksBelowTheAccountAreFollowed) {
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

TEST_F(DiscoverTest, RunEntriesAreTakenWhateverTheirKind) {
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
  if (listDir(path({"steam", kAccount, "profile2"})).entries.size() > 0) {
    GTEST_SKIP() << "permissions are not enforced here (running as root?)";
  }
  DiscoveryResult found = discoverOk();
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {wanted}}}));
}

TEST_F(DiscoverTest, RootWithPatternCharactersIsTakenAsWritten) {
  std::string wanted = tmp_.file(fs::path("save[1]*?") / "steam" / kAccount / "profile" / "saves" /
                                 "history" / "a.run");
  tmp_.file(fs::path("save1") / "steam" / kAccount / "profile" / "saves" / "history" / "b.run");
  Result<DiscoveryResult> found = discover(path({"save[1]*?"}), kNothingFinished);
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_EQ(*found, (DiscoveryResult{{kAccount, {wanted}}}));
}

TEST_F(DiscoverTest, UnlistableSteamFolderFails) {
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

    Result<DiscoveryResult> found = discover(saveRoot, kNothingFinished);
    ASSERT_FALSE(found) << c.name;
    EXPECT_EQ(found.error().message(), "reading " + steam + ": " + cause) << c.name;
    ASSERT_TRUE(found.error().cause()) << c.name;
    EXPECT_EQ(found.error().cause()->message(), cause) << c.name;
  }
}

}  // namespace
