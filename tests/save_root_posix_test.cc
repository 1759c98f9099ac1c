#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_env.h"
#include "platform.h"
#include "save_root.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Homes laid out as Steam, Proton and Wine leave them, in real folders with POSIX paths and
// symbolic links.
class SaveRootSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::canonical(tmp_.path());
    fs::create_directory(home());
    now_ = fs::file_time_type::clock::now();
  }

  fs::path home() const { return base_ / "home"; }
  // A folder outside the home, as another drive or an SD card is.
  fs::path drive(const std::string& name) const { return base_ / "media" / name; }
  fs::path nativeRoot() const { return home() / ".local" / "share" / "Steam"; }

  // The game's folder in the Proton prefix of `appID` in `library`, with its "steam" folder.
  static std::string protonSave(const fs::path& library, const std::string& appID,
                                bool withSteam = true) {
    fs::path folder = library / "steamapps" / "compatdata" / appID / "pfx" / "drive_c" / "users" /
                      "steamuser" / "AppData" / "Roaming" / "Brindlemoor";
    fs::create_directories(withSteam ? folder / "steam" : folder);
    return folder.string();
  }

  // A Proton prefix without the game, as every other game played has one.
  static void otherPrefix(const fs::path& library, const std::string& appID) {
    fs::create_directories(library / "steamapps" / "compatdata" / appID / "pfx" / "drive_c" /
                           "users" / "steamuser" / "AppData" / "Roaming" / "Other Game");
  }

  static void writeLibraryList(const fs::path& root, const std::string& text) {
    fs::create_directories(root / "steamapps");
    std::ofstream(root / "steamapps" / "libraryfolders.vdf", std::ios::binary) << text;
  }

  // Steam's current form of the list, one block per library path.
  static std::string currentList(const std::vector<std::string>& paths) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < paths.size(); i++) {
      text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + paths[i] +
              "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"228980\"\t\t\"1\"\n\t\t}\n"
              "\t}\n";
    }
    return text + "}\n";
  }

  // The game's "steam" folder as changed `hoursAgo` hours before the test began, so that equal
  // hours are equal times.
  void changedAgo(const std::string& save, int hoursAgo) const {
    fs::last_write_time(fs::path(save) / "steam", now_ - std::chrono::hours(hoursAgo));
  }

  std::string defaultFor(Env env) const {
    env["HOME"] = home().string();
    return defaultSaveRootFrom(PathStyle::kPOSIX, "HOME", lookupIn(env));
  }
  std::string fallback() const { return (home() / "AppData" / "Roaming" / "Brindlemoor").string(); }

  TempDir tmp_;
  fs::path base_;
  fs::file_time_type now_;
};

TEST_F(SaveRootSearchTest, EachSteamRootIsSearched) {
  const fs::path roots[] = {
      home() / ".steam" / "steam",
      nativeRoot(),
      home() / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
  };
  for (const fs::path& root : roots) {
    otherPrefix(root, "228980");
    std::string save = protonSave(root, "2218750");
    EXPECT_EQ(defaultFor({}), save);
    EXPECT_EQ(steamLibraries(home().string()), std::vector<std::string>{root.string()});
    fs::remove_all(home() / ".steam");
    fs::remove_all(home() / ".local");
    fs::remove_all(home() / ".var");
  }
  EXPECT_EQ(defaultFor({}), fallback());
}

// A Steam Deck: Steam in ~/.local/share/Steam, ~/.steam/steam a link to it, the game
// installed on the SD card, which the library list names beside the internal library.
TEST_F(SaveRootSearchTest, SteamDeckWithTheGameOnTheSDCard) {
  fs::create_directories(nativeRoot());
  fs::create_directories(home() / ".steam");
  fs::create_directory_symlink(nativeRoot(), home() / ".steam" / "steam");
  fs::create_directory_symlink(nativeRoot(), home() / ".steam" / "root");
  fs::path sdCard = drive("mmcblk0p1");
  writeLibraryList(nativeRoot(), currentList({nativeRoot().string(), sdCard.string()}));
  otherPrefix(nativeRoot(), "1245620");
  otherPrefix(sdCard, "0");
  std::string save = protonSave(sdCard, "2218750");

  // Each library once, by its real path: the link, the root's own entry in the list and the
  // second root (the same folder) add nothing.
  EXPECT_EQ(steamLibraries(home().string()),
            (std::vector<std::string>{nativeRoot().string(), sdCard.string()}));
  EXPECT_EQ(defaultFor({}), save);
  EXPECT_EQ(defaultFor({{"USER", "deck"}, {"WINEPREFIX", (base_ / "no-prefix").string()}}), save);
}

TEST_F(SaveRootSearchTest, TheOlderListFormAndAnyCaseOfItsKeys) {
  fs::path games = drive("games") / "SteamLibrary";
  writeLibraryList(nativeRoot(),
                   "\"LibraryFolders\"\r\n{\r\n"
                   "\t\"TimeNextStatsReport\"\t\t\"1712345678\"\r\n"
                   "\t\"ContentStatsID\"\t\t\"-4461545135356435\"\r\n"
                   "\t\"1\"\t\t\"" +
                       games.string() + "\"\r\n}\r\n");
  std::string save = protonSave(games, "2218750");
  EXPECT_EQ(steamLibraries(home().string()),
            (std::vector<std::string>{nativeRoot().string(), games.string()}));
  EXPECT_EQ(defaultFor({}), save);

  fs::path other = drive("other");
  writeLibraryList(nativeRoot(), "LIBRARYFOLDERS { 7 { PATH \"" + other.string() + "\" } }");
  fs::create_directories(other);
  EXPECT_EQ(steamLibraries(home().string()),
            (std::vector<std::string>{nativeRoot().string(), other.string()}));
}

TEST_F(SaveRootSearchTest, TheSteamFolderChangedLastWinsAndTiesGoInAFixedOrder) {
  fs::path flatpak =
      home() / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam";
  fs::path sdCard = drive("sd");
  writeLibraryList(nativeRoot(), currentList({sdCard.string()}));
  // In search order: the native root (its prefixes by name), the SD card it lists, Flatpak's root.
  std::string native20 = protonSave(nativeRoot(), "20");
  std::string native100 = protonSave(nativeRoot(), "100");
  protonSave(nativeRoot(), "300", false);  // no "steam" folder: older than any
  std::string card = protonSave(sdCard, "10");
  std::string flat = protonSave(flatpak, "5");
  struct Case {
    const char* what;
    int native20, native100, card, flat;  // hours ago
    std::string want;
  } cases[] = {
      {"newest on the card", 5, 5, 1, 5, card},
      {"newest in Flatpak's root", 5, 5, 5, 1, flat},
      {"newest in the native root", 5, 1, 5, 5, native100},
      {"a tie inside a library: names in byte order", 3, 3, 9, 9, native100},
      {"a tie across libraries: the first library", 9, 9, 2, 2, card},
      {"all alike", 4, 4, 4, 4, native100},
  };
  for (const Case& c : cases) {
    changedAgo(native20, c.native20);
    changedAgo(native100, c.native100);
    changedAgo(card, c.card);
    changedAgo(flat, c.flat);
    EXPECT_EQ(defaultFor({}), c.want) << c.what;
  }
}

TEST_F(SaveRootSearchTest, AFolderWithoutSteamCountsAsOldest) {
  std::string first = protonSave(nativeRoot(), "1", false);
  EXPECT_EQ(defaultFor({}), first);
  protonSave(nativeRoot(), "2", false);
  EXPECT_EQ(defaultFor({}), first);
  std::string third = protonSave(nativeRoot(), "3");
  changedAgo(third, 24 * 365 * 20);
  EXPECT_EQ(defaultFor({}), third);
}

// A list that cannot be used costs the libraries it names, never the root's own prefixes.
TEST_F(SaveRootSearchTest, ABrokenOrUselessLibraryListLeavesTheRoot) {
  fs::path sdCard = drive("sd");
  std::string onCard = protonSave(sdCard, "2218750");
  changedAgo(onCard, 0);
  std::string inRoot = protonSave(nativeRoot(), "2218750");
  changedAgo(inRoot, 100);
  std::string cardList = currentList({sdCard.string()});
  std::string aFile = tmp_.file("media/file");
  ASSERT_EQ(defaultFor({}), inRoot);
  writeLibraryList(nativeRoot(), cardList);
  ASSERT_EQ(defaultFor({}), onCard);  // the list works when whole

  std::string deep;
  for (int i = 0; i < 20; i++) deep += "\"k\" {";
  deep += cardList + std::string(20, '}');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", cardList.substr(0, cardList.size() - 3)},
      {"unterminated text", "\"libraryfolders\" { \"1\" { \"path\" \"" + sdCard.string() + " } }"},
      {"nested too deep", deep},
      {"over 1 MiB", cardList + std::string(size_t{1} << 20, ' ')},
      {"libraryfolders a value", "\"libraryfolders\" \"" + sdCard.string() + "\""},
      {"keys not numbers", "libraryfolders { x { path \"" + sdCard.string() + "\" } }"},
      {"a relative path", "libraryfolders { 1 { path \"media/sd\" } }"},
      {"missing libraries", currentList({(base_ / "gone").string(), (sdCard / "x").string()})},
      {"a file as a library", currentList({aFile})},
      {"binary", std::string("\x00\xff\x7f{{\"\x01", 7)},
      {"empty", ""},
  };
  fs::path list = nativeRoot() / "steamapps" / "libraryfolders.vdf";
  for (const Case& c : cases) {
    writeLibraryList(nativeRoot(), c.text);
    EXPECT_EQ(steamLibraries(home().string()), std::vector<std::string>{nativeRoot().string()})
        << c.what;
    EXPECT_EQ(defaultFor({}), inRoot) << c.what;
  }
  fs::remove(list);
  fs::create_directory(list);
  EXPECT_EQ(defaultFor({}), inRoot) << "a folder in the list's place";
  fs::remove(list);
  fs::create_symlink(base_ / "nowhere", list);
  EXPECT_EQ(defaultFor({}), inRoot) << "a dangling link as the list";
}

TEST_F(SaveRootSearchTest, WinePrefixes) {
  auto wineSave = [](const fs::path& prefix, const std::string& user) {
    fs::path folder = prefix / "drive_c" / "users" / user / "AppData" / "Roaming" / "Brindlemoor";
    fs::create_directories(folder);
    return folder.string();
  };
  fs::path chosen = base_ / "games-prefix";
  std::string inChosen = wineSave(chosen, "ada");
  std::string inDefault = wineSave(home() / ".wine", "ada");
  wineSave(home() / ".wine", "bob");
  fs::path empty = base_ / "empty-prefix";
  fs::create_directories(empty / "drive_c" / "users" / "ada");
  std::string prefix = chosen.string();
  struct Case {
    Env env;
    std::string want;
  } cases[] = {
      {{{"USER", "ada"}, {"WINEPREFIX", prefix}}, inChosen},
      {{{"USER", "ada"}}, inDefault},
      {{{"USER", "ada"}, {"WINEPREFIX", ""}}, inDefault},
      // A prefix without the game's folder gives way to ~/.wine.
      {{{"USER", "ada"}, {"WINEPREFIX", empty.string()}}, inDefault},
      {{{"USER", "ada"}, {"WINEPREFIX", (base_ / "missing").string()}}, inDefault},
      {{{"LOGNAME", "ada"}, {"WINEPREFIX", prefix}}, inChosen},
      {{{"USER", ""}, {"LOGNAME", "ada"}}, inDefault},
      {{{"USER", "bob"}, {"LOGNAME", "ada"}, {"WINEPREFIX", prefix}},
       (home() / ".wine" / "drive_c" / "users" / "bob" / "AppData" / "Roaming" / "Brindlemoor")
           .string()},
      {{{"USER", "carol"}, {"WINEPREFIX", prefix}}, fallback()},
      // Without the user's name there is no telling whose folder it is.
      {{{"WINEPREFIX", prefix}}, fallback()},
      {{{"USER", ""}, {"LOGNAME", ""}}, fallback()},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    EXPECT_EQ(defaultFor(c.env), c.want) << shown;
  }
}

TEST_F(SaveRootSearchTest, APPDATAThenProtonThenWineThenTheHome) {
  Env env = {{"USER", "ada"}};
  EXPECT_EQ(defaultFor(env), fallback());
  fs::path prefix = home() / ".wine" / "drive_c" / "users" / "ada" / "AppData" / "Roaming";
  fs::create_directories(prefix / "Brindlemoor");
  EXPECT_EQ(defaultFor(env), (prefix / "Brindlemoor").string());
  std::string proton = protonSave(nativeRoot(), "2218750", false);
  EXPECT_EQ(defaultFor(env), proton);
  env["APPDATA"] = "/srv/appdata";
  EXPECT_EQ(defaultFor(env), "/srv/appdata/Brindlemoor");

  // Windows keeps its own rules whatever the home holds.
  Env windows = {{"USERPROFILE", home().string()}, {"USER", "ada"}};
  EXPECT_EQ(defaultSaveRootFrom(PathStyle::kWindows, "USERPROFILE", lookupIn(windows)),
            joinPath(PathStyle::kWindows, {home().string(), "AppData", "Roaming", "Brindlemoor"}));
  // No home, no default, whatever is found elsewhere.
  EXPECT_EQ(defaultSaveRootFrom(PathStyle::kPOSIX, "HOME", lookupIn(Env{{"USER", "ada"}})), "");
}

}  // namespace
