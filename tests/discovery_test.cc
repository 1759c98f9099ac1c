/*
 * Checks the rules that decide which files under a save root count as runs, first on bare strings
 * and then on real folders. The string tests put single names and paths to isSteamID and
 * RunPathShape. The folder tests build a tree through the fixture and compare the whole
 * DiscoveryResult, so an extra account or file fails as surely as one left out. Finished runs
 * reach discover through a lookup backed by a RunBook, which has to be filled before the call. The
 * last test pins the byte order that the expected lists lean on.
 */
#include "discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "discovery_fixture.h"
#include "platform.h"
#include "run_book.h"

namespace fs = std::filesystem;

namespace {

TEST(IsSteamIDTest, ExactlySeventeenASCIIDigits) {
  EXPECT_TRUE(isSteamID("76561198000000001"));
  // Seventeen zeros pass: the form is enough, whatever number it spells.
  EXPECT_TRUE(isSteamID("00000000000000000"));
  // The last two look like digits but take several bytes in UTF-8: sixteen digits and a full-width
  // one make 19 bytes, the Arabic-Indic name 34. The line breaks are here because a pattern whose
  // end anchor tolerates a final newline would let one through.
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

TEST(RunPathShapeTest, OnlyPathsDiscoveryCanGive) {
  const char sep = separatorOf(platform::nativePathStyle());
  // An empty part in the middle doubles the separator: {"saves", "", "history"} gives
  // "saves//history" where the separator is '/'.
  auto path = [sep](std::initializer_list<std::string_view> parts) {
    std::string joined;
    for (std::string_view part : parts)
      joined.append(joined.empty() ? "" : std::string(1, sep)).append(part);
    return joined;
  };
  const std::string root = path({"", "home", "p", "Brindlemoor"});
  const RunPathShape shape(root + sep);  // as the player may write it
  const std::string history =
      path({root, "steam", "76561198000000001", "profile2", "saves", "history"});
  EXPECT_TRUE(shape.fits(path({history, "a.run"})));
  EXPECT_TRUE(shape.fits(path({history, ".run"})));
  // Comparing the start and the end of the text is not enough. The path with five ".." parts
  // begins with a valid history folder and ends in .run, yet climbs back to the root; root + "x"
  // begins with the root's text but names a neighbouring folder. The explicit length 6 keeps the
  // NUL and the bytes after it in the string.
  for (const std::string& bad : {
           path({history, "a.txt"}),
           path({history, "a.run.bak"}),
           path({history}),
           path({history, "sub", "a.run"}),
           path({history, "..", "..", "..", "..", "..", "x.run"}),
           path({root, "steam", "7656119800000000", "profile2", "saves", "history", "a.run"}),
           path({root, "steam", "76561198000000001", "Profile2", "saves", "history", "a.run"}),
           path({root, "steam", "76561198000000001", "profile2", "save", "history", "a.run"}),
           path({root, "steam", "76561198000000001", "profile2", "saves", "History", "a.run"}),
           path({root, "steam", "76561198000000001", "profile2", "saves", "", "history", "a.run"}),
           path(
               {root + "x", "steam", "76561198000000001", "profile2", "saves", "history", "a.run"}),
           path({"", "elsewhere", "steam", "76561198000000001", "profile1", "saves", "history",
                 "a.run"}),
           path({history, std::string("a\0.run", 6)}),
           std::string(),
       }) {
    EXPECT_FALSE(shape.fits(bad)) << bad;
  }
  // The halves a record's reading checks, its folders once and its names row by row.
  EXPECT_TRUE(shape.fitsFolder(history + sep));
  EXPECT_TRUE(shape.fitsName("a.run"));
  // A folder has to come with its trailing separator: history + sep fits, history alone does not.
  for (const std::string& folder : {history, history + sep + "sub" + sep, root + sep}) {
    EXPECT_FALSE(shape.fitsFolder(folder)) << folder;
  }
  for (const std::string& name : {std::string("a.txt"), std::string("a\0.run", 6),
                                  "sub" + std::string(1, sep) + "a.run", std::string()}) {
    EXPECT_FALSE(shape.fitsName(name)) << name;
  }
}

// The wrongly cased folders have profile numbers of their own, so that on a file system that
// ignores case none of them merges with another folder and turns into a valid path. The number
// after "profile" may be missing altogether.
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
  // A plain file where a folder is expected has to be passed over quietly: an error from discover
  // would fail the test in discoverOk.
  tmp_.file(fs::path("steam") / kAccount / "profile4" / "saves" / "history");  // a file
  tmp_.file(fs::path("steam") / kAccount / "profile5");                        // a file
  tmp_.file(fs::path("steam") / kAccount / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile6" / "a.run");
  tmp_.file(fs::path("steam") / kAccount / "profile7" / "saves" / "a.run");

  DiscoveryResult found = discoverOk();
  // '.' (0x2e) sorts before 'a' (0x61), so ".run" comes first.
  EXPECT_EQ(found, (DiscoveryResult{{kAccount, {dotRun, bare}}}));
}

TEST_F(DiscoverTest, AccountsWithoutRunFilesAreLeftOut) {
  history(kAccount, "profile1");                      // empty history
  run(kAccount, "profile2", "notes.txt");             // nothing ending in .run
  tmp_.dir(fs::path("steam") / kOther / "profile1");  // no saves
  tmp_.dir(fs::path("steam") / "76561198000000003");  // no profiles
  // The accounts must be missing from the result, not present with an empty list: that form stands
  // for an account whose runs are finished.
  EXPECT_EQ(discoverOk(), DiscoveryResult{});
}

TEST_F(DiscoverTest, EmptySteamFolderGivesEmptyResult) {
  tmp_.dir("steam");
  // Nothing to find is a success with an empty result, not an error.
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
  // With '/' (0x2f) the list is in order already, since '/' sorts before '0' (0x30); with '\'
  // (0x5c) profile10 moves ahead of profile1.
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
        // The placeholder keeps want.size() counting files, finished or not. With three names to a
        // profile the pattern flips from one to the next: profile1 keeps b.run and a.run.run,
        // profile1! keeps a.run. Of the 18 files 9 stay.
        want.push_back("");
      }
    }
  }
  std::erase(want, "");
  std::ranges::sort(want);
  for (const char* name : {"a.run", "b.run"}) book.finish(run(kOther, "profile1", name));

  // The lookup holds a reference to the book, so the book has to outlive it.
  Result<DiscoveryResult> found = discover(root(), finishedIn(book));
  ASSERT_TRUE(found) << found.error().message();
  // An account whose run files are all finished keeps its place, with nothing left to send.
  EXPECT_EQ(*found, (DiscoveryResult{{kAccount, want}, {kOther, {}}}));
  // Without the book the same tree gives all 18 files, which shows that the lookup held back the
  // other nine, not their names.
  EXPECT_EQ(discoverOk().at(kAccount).size(), profiles.size() * 3);
}

// Discovery sorts with std::string's order, which compares bytes as unsigned.
TEST(PathOrder, UnsignedByteOrderOverTheWholePath) {
  // The paths are literals, so the Windows order is checked on whatever system runs the test.
  // Compared as a signed char, 0xc3 would be negative and put its path ahead of a.run.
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

  // With '/' the two profiles change places: it sorts before '0', so profile1 precedes profile10.
  std::vector<std::string> posix = {"/s/profile2/a.run", "/s/profile10/a.run", "/s/profile1/a.run"};
  std::ranges::sort(posix);
  EXPECT_EQ(posix, (std::vector<std::string>{"/s/profile1/a.run", "/s/profile10/a.run",
                                             "/s/profile2/a.run"}));
}

}  // namespace
