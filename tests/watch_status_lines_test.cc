/*
 * Checks the functions that turn razuviz's text output back into facts. Most log lines here are
 * built with the program's own message functions, so writer and reader are held to the same
 * wording. From such text the tests pick the last result line, then the watched folder and the
 * time out of a single line. Separate cases read option defaults from a usage listing, mask
 * passwords in endpoints and turn times into ordered numbers.
 */
#include <gtest/gtest.h>

#include <string>

#include "output_lines.h"
#include "status_lines.h"

namespace {

// Lines as razuviz writes them, its own messages made by its contract.
std::string line(const std::string& time, const std::string& message) {
  return "2027/01/03 " + time + " " + message + "\n";
}

TEST(StatusLines, LastResultIsTheLastLineOfAnyResultKind) {
  const std::string watching = watchingMessage("/s/x every y", kMinute);
  struct {
    std::string message;
    bool result;
  } cases[] = {
      {uploadedMessage("Zoe", {{"stored", 2}}), true},
      {uploadFailedMessage("76561198000000001", Error("timeout")), true},
      {scanFailedMessage(Error("permission denied")), true},
      {batchingFailedMessage("76561198000000001", Error("gone")), true},
      {noRunFilesMessage("/s"), true},
      {watching, false},
      {stoppedMessage(), false},
  };
  for (const auto& c : cases) {
    // An older result comes first and an untimed line last, so a message that is no result must
    // fall back to "Old", and simply taking the final line fails in every case.
    std::string text = line("08:00:00", uploadedMessage("Old", {{"stored", 1}})) +
                       line("08:00:01", c.message) + "flag provided but not defined: -x\n";
    std::string expected = c.result ? line("08:00:01", c.message)
                                    : line("08:00:00", uploadedMessage("Old", {{"stored", 1}}));
    // line() ends in a newline, which lastLine leaves off.
    expected.pop_back();
    EXPECT_EQ(lastLine(text, isResultMessage), expected) << c.message;
  }
  EXPECT_EQ(lastLine("", isResultMessage), std::nullopt);
  EXPECT_EQ(lastLine("uploaded as \"x\": map[stored:1]\n", isResultMessage), std::nullopt)
      << "no time";
}

TEST(StatusLines, WatchedRootIsTheWholeFolder) {
  // The folder itself contains " every ", so cutting at the first one would give just "/a".
  std::string text = line("08:00:00", watchingMessage("/a every b/c", 90 * kSecond));
  text.pop_back();
  EXPECT_EQ(watchedRoot(text), "/a every b/c");
  EXPECT_EQ(lineTime(text), "2027/01/03 08:00:00");
  EXPECT_EQ(watchedRoot("2027/01/03 08:00:00 stopped on request"), std::nullopt);
}

// As razuviz -h lists its options (OptionSet's usage listing).
constexpr const char* kUsage =
    "Usage of razuviz:\n"
    "  -endpoint string\n"
    "    \tscoring service upload URL (default \"https://scores.example/api/upload\")\n"
    "  -interval duration\n"
    "    \tpoll interval in watch mode (default 1m0s)\n"
    "  -nickname string\n"
    "    \tnickname to claim on first upload\n"
    "  -save-root string\n"
    "    \tBrindlemoor data directory (default \"/home/zo\\\\e \\\"x\\\"/AppData\")\n";

TEST(StatusLines, DefaultsAsTheUsageListsThem) {
  EXPECT_EQ(usageDefault(kUsage, "endpoint"), "https://scores.example/api/upload");
  EXPECT_EQ(usageDefault(kUsage, "interval"), "1m0s");
  // The listing holds the value quoted and escaped: a doubled backslash reads back as one, and \"
  // as a plain quote.
  EXPECT_EQ(usageDefault(kUsage, "save-root"), "/home/zo\\e \"x\"/AppData");
  EXPECT_EQ(usageDefault(kUsage, "nickname"), "");
  // "save" only begins "save-root", so the option name has to match whole.
  EXPECT_EQ(usageDefault(kUsage, "save"), "");
  EXPECT_EQ(usageDefault("", "endpoint"), "");
}

TEST(StatusLines, EndpointsShowNoPassword) {
  EXPECT_EQ(shownEndpoint("https://ada:s3cret@h/api"), "https://ada:***@h/api");
  // An empty password is masked too, while a name with no colon stays as it is.
  EXPECT_EQ(shownEndpoint("https://ada:@h/api"), "https://ada:***@h/api");
  EXPECT_EQ(shownEndpoint("https://ada@h/api"), "https://ada@h/api");
  // Here the colon and @ come after the host's slash, so they belong to the path and nothing is
  // masked.
  EXPECT_EQ(shownEndpoint("https://h/u:p@x"), "https://h/u:p@x");
  // The name ends at the first colon and the password at the last @ before the path, so "a:b@c" is
  // hidden whole.
  EXPECT_EQ(shownEndpoint("https://ada:a:b@c@h/api"), "https://ada:***@h/api");
}

TEST(StatusLines, TimesCompareAsNumbers) {
  // The digits run together from year to second, 14 in all, which needs more than 32 bits.
  EXPECT_EQ(timeNumber("2027/01/03 08:00:00"), 20270103080000);
  EXPECT_EQ(timeNumber("2027-01-03 08:00:00"), timeNumber("2027/01/03 08:00:00"));
  EXPECT_LT(timeNumber("2027/01/03 08:00:00"), timeNumber("2027/01/03 08:00:01"));
}

}  // namespace
