#include <gtest/gtest.h>

#include <string>

#include "run_files.h"
#include "temp_dir.h"

namespace {

constexpr const char* kAccount = "steam/76561198000000001";

TEST(AgentRunFiles, CountsTheRunFilesRazuvizSearchesAndTheirBytes) {
  TempDir root;
  root.file(std::string(kAccount) + "/profile1/saves/history/0001.run", 1000);
  root.file(std::string(kAccount) + "/profile1/saves/history/0002.run", 234);
  root.file(std::string(kAccount) + "/profile2/saves/history/0001.run", 66);
  root.file("steam/76561198000000002/profile1/saves/history/9.run", 700);
  // Not where razuviz looks, or not a run file.
  root.file(std::string(kAccount) + "/profile1/saves/history/notes.txt", 5000);
  root.file(std::string(kAccount) + "/profile1/saves/0003.run", 5000);
  root.file(std::string(kAccount) + "/other/saves/history/0004.run", 5000);
  root.file("steam/7656119800000000/profile1/saves/history/0005.run", 5000);
  root.file("steam/765611980000000012/profile1/saves/history/0006.run", 5000);
  root.file("elsewhere/76561198000000001/profile1/saves/history/0007.run", 5000);
  RunFilesTally tally = tallyRunFiles(root.str(), 100);
  EXPECT_EQ(tally.files, 4);
  EXPECT_EQ(tally.bytes, 2000);
  EXPECT_FALSE(tally.stoppedCounting);
}

TEST(AgentRunFiles, StopsCountingAtTheBoundAndSaysSo) {
  TempDir root;
  for (int n = 0; n < 5; ++n) {
    root.file(std::string(kAccount) + "/profile1/saves/history/" + std::to_string(n) + ".run", 10);
  }
  RunFilesTally tally = tallyRunFiles(root.str(), 3);
  EXPECT_EQ(tally.files, 3);
  EXPECT_EQ(tally.bytes, 30);
  EXPECT_TRUE(tally.stoppedCounting);
  EXPECT_EQ(tallyRunFiles(root.str(), 5).stoppedCounting, false);
  // A root that is not there counts nothing.
  RunFilesTally none = tallyRunFiles(root.str() + "/missing", 3);
  EXPECT_EQ(none.files, 0);
  EXPECT_EQ(none.bytes, 0);
}

TEST(AgentRunFiles, CountsAndSizesAsThePlayerReadsThem) {
  struct Case {
    int64_t n;
    const char* grouped;
  } counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {2004, "2,004"}, {1234567, "1,234,567"}};
  for (const Case& c : counts) EXPECT_EQ(groupedCount(c.n), c.grouped) << c.n;
  struct Size {
    int64_t bytes;
    const char* shown;
  } sizes[] = {{0, "0 bytes"},          {999, "999 bytes"},        {1000, "1 KB"},
               {51'200, "51 KB"},       {999'499, "999 KB"},       {1'000'000, "1 MB"},
               {103'456'789, "103 MB"}, {1'234'000'000, "1.2 GB"}, {20'000'000'000, "20.0 GB"}};
  for (const Size& s : sizes) EXPECT_EQ(shownSize(s.bytes), s.shown) << s.bytes;
}

TEST(AgentRunFiles, TheQuestionNamesTheRunsTheBytesAndTheFolder) {
  EXPECT_EQ(sendAllAgainQuestion({2004, 103'456'789, false}, "C:\\saves"),
            "Send all 2,004 runs (103 MB) again?\n\n"
            "razuviz forgets which runs it has sent and uploads every run file under C:\\saves "
            "once more.\n\n"
            "To send only new runs, choose \"Upload now\" instead.");
  EXPECT_TRUE(sendAllAgainQuestion({1, 10, false}, "x").starts_with("Send all 1 run (10 bytes) "));
  EXPECT_TRUE(sendAllAgainQuestion({100, 5000, true}, "x")
                  .starts_with("Send all more than 100 runs (more than 5 KB) "));
  EXPECT_EQ(sendAllAgainQuestion({0, 0, false}, "x"), "");
}

}  // namespace
