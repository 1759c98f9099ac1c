#include <gtest/gtest.h>

#include <string>

#include "output_lines.h"
#include "pass_watch.h"

namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const LocalSeconds kStart = *localSeconds(2027, 1, 3, 8, 0, 0);

// A line as razuviz writes it, `after` its start.
std::string line(seconds after, const std::string& message) {
  LocalSeconds at = kStart + after;
  auto day = std::chrono::floor<std::chrono::days>(at);
  std::chrono::hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "2027/01/03 %02d:%02d:%02d ",
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text + message + "\n";
}

TEST(PassWatch, TheFirstPassRunsUntilTheWatchingLine) {
  PassWatch passes;
  EXPECT_FALSE(passes.running(kStart)) << "no razuviz yet";
  passes.started();
  passes.see(line(seconds{1}, uploadedMessage("Zoe", {{"stored", 2}})));
  EXPECT_TRUE(passes.running(kStart + minutes{50}));
  passes.see("flag provided but not defined: -x\n");
  EXPECT_TRUE(passes.running(kStart + minutes{50}));
  passes.see(line(seconds{2}, watchingMessage("/s", minutes{10})));
  EXPECT_FALSE(passes.running(kStart + seconds{3}));
  passes.ended();
  EXPECT_FALSE(passes.running(kStart + minutes{10})) << "its next pass never comes";
  passes.started();
  EXPECT_TRUE(passes.running(kStart + minutes{11})) << "a new razuviz's first pass";
}

TEST(PassWatch, ALaterPassRunsFromItsTickUntilItIsQuiet) {
  PassWatch passes;
  passes.started();
  passes.see(line(seconds{0}, watchingMessage("/s", minutes{10})));
  struct {
    seconds at;
    bool running;
  } cases[] = {
      {seconds{5}, false},
      {minutes{9} + seconds{59}, false},
      {minutes{10}, true},
      {minutes{12} + seconds{59}, true},
      {minutes{13}, false},  // the grace, 3 minutes, without a line
      {minutes{20} + seconds{1}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(passes.running(kStart + c.at), c.running) << c.at.count();
  // Its lines keep it running: batches after the first.
  passes.see(line(minutes{22}, uploadedMessage("Zoe", {{"stored", 400}})));
  EXPECT_TRUE(passes.running(kStart + minutes{24} + seconds{59}));
  EXPECT_FALSE(passes.running(kStart + minutes{25}));
}

TEST(PassWatch, AShortIntervalLeavesTheSecondHalfOfEachFree) {
  PassWatch passes;
  passes.started();
  passes.see(line(seconds{0}, watchingMessage("/s", seconds{10})));
  EXPECT_TRUE(passes.running(kStart + seconds{24}));
  EXPECT_FALSE(passes.running(kStart + seconds{25}));
  EXPECT_TRUE(passes.running(kStart + seconds{30}));
  // A "watching" line of a razuviz started again on another folder starts its schedule anew.
  passes.started();
  passes.see(line(seconds{33}, watchingMessage("/t", minutes{10})));
  EXPECT_FALSE(passes.running(kStart + seconds{40}));
}

}  // namespace
