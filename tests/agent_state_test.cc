/*
 * Drives an AgentState with short scripts of timed steps and checks what it shows: the tooltip,
 * the queued notices and whether it needs attention. Small helpers write the log lines, and
 * Script::run turns each step into one call on the state, then moves the notices it queued into
 * told. Time comes from the scripts: log lines carry their own, and a tick moves the clock between
 * them. A watching line ends the first pass and gives the interval, from which later passes that
 * logged nothing are inferred once a grace is over. Most tests are tables of scripts with the
 * expected text beside them.
 */
#include "agent_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "output_lines.h"
#include "support/log_time.h"

namespace {

// The trailing space is part of the format: a step begins with its clock, and run() puts this
// string straight before it. Steps share this one day except "tick tomorrow", which is why a
// tooltip shows a date as well as a time in just one case.
constexpr const char* kDay = "2026/12/16 ";
// Goes to razuvizEnded with a configuration fault. The notice repeats it word for word, while the
// tooltip says only that the options need fixing.
const std::string kRefusal = "flag provided but not defined: -intervall";
// A file name may hold ": " and digits; the counts are the line's last words.

LocalSeconds at(const std::string& clock) { return *logLineTime(kDay + clock + " x"); }

// Script steps: lines as razuviz makes them, at a time of day on kDay.
std::string said(const std::string& clock, const std::string& message) {
  // The date and the newline are left out because Script::run adds both. A line made here must
  // therefore go through run() and not straight to see().
  return clock + " " + message;
}
std::string uploaded(const std::string& clock, const WordCounts& tally) {
  // Only the count under "stored" adds to the runs in the tooltip: {{"duplicate", 4}, {"stored",
  // 2}} adds 2, and a pass of duplicates alone reads as "no new runs".
  return said(clock, uploadedMessage("Ada", tally));
}
std::string uploadFailed(const std::string& clock, const std::string& why) {
  return said(clock, uploadFailedMessage("76561198000000001", Error(why)));
}
std::string scanFailed(const std::string& clock, const std::string& why) {
  return said(clock, scanFailedMessage(Error(why)));
}
std::string noRunFiles(const std::string& clock, const std::string& root) {
  return said(clock, noRunFilesMessage(root));
}
std::string watching(const std::string& clock, const std::string& root, Duration interval) {
  // The interval named here is what lets a tick infer passes that log nothing. A script without
  // this line stays at its last logged pass, however far the clock moves.
  return said(clock, watchingMessage(root, interval));
}

// The path holds a ": " and a 2 of its own, so a reader that splits at the first ": " would take
// the wrong words for the counts. Of the three counts only the first, 300, reaches the tooltip.
const std::string kRecordLine = said(
    "14:00:00",
    recordReadMessage("C:\\Users\\Ada: 2\\AppData\\Local\\razuviz\\finished-runs.db", 300, 2, 1));
const std::string kEverythingRemembered =
    said("14:01:00", recordReadMessage("C:\\rec.db", 303, 0, 0));

// The Windows agent's texts, which the tooltips and notices below show.
constexpr AgentWording kWording{"Run razuvizw.exe -install again with the option fixed.",
                                "razuviz.exe"};

// Feeds a script of steps to an AgentState:
//   "14:00:00 <message>"  a line razuviz wrote at that time on kDay
//   "tick 14:08:00"       the clock ("tick tomorrow 00:10:00" a day on)
//   "start 14:00:00"      razuviz.exe started
//   "fault" / "crash"     razuviz.exe ended on a refusal / unexpectedly
//   "single" / "help"     it ended after the single pass asked for / its usage listing
//   "restart 14:00:05"    after a crash: it starts again at that time
//   "pause"
struct Script {
  AgentState state;
  // Every notice since the script began, in order. It is never cleared, so after several run()
  // calls the sizes and indexes still count from the first step.
  std::vector<AgentNotice> told;

  explicit Script(bool justInstalled = false) : state(justInstalled, kWording) {}

  // Plays the steps in order and can be called again to go on from the same state. It returns the
  // script itself so that a test can write run(steps).state.tooltip(). The clock in a step must be
  // a full HH:MM:SS, since at() dereferences the parsed time without a check.
  Script& run(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      // Must come before the plain "tick " test, which matches this step too and would try to read
      // "tomorrow" as a clock. The substr offsets are the prefix lengths: 14 here, 5 for "tick ",
      // 6 for "start " and 8 for "restart ".
      if (step.starts_with("tick tomorrow ")) {
        state.tick(at(step.substr(14)) + std::chrono::hours{24});
      } else if (step.starts_with("tick ")) {
        state.tick(at(step.substr(5)));
      } else if (step.starts_with("start ")) {
        state.razuvizStarted(at(step.substr(6)));
      } else if (step == "fault") {
        state.razuvizEnded(ExitVerdict::kConfigurationFault, kRefusal);
      } else if (step == "crash") {
        state.razuvizEnded(ExitVerdict::kRestart, "");
      } else if (step == "single") {
        state.razuvizEnded(ExitVerdict::kEndedByItself, "");
      } else if (step == "help") {
        state.razuvizEnded(ExitVerdict::kShowedHelp, "");
      } else if (step.starts_with("restart ")) {
        state.restartingAt(at(step.substr(8)));
      } else if (step == "pause") {
        state.paused();
      } else {
        // Whatever matches no keyword is taken for a log line. A misspelt keyword thus fails
        // nowhere here: it reaches the state as an odd line, and only the expected result shows
        // that the step did not happen.
        state.see(kDay + step + "\n");
      }
      // Notices are taken after each step and not once at the end, so told keeps the order in
      // which the steps caused them. Taking them also empties the state's queue, so none is
      // collected twice.
      for (AgentNotice& n : state.takeNotifications()) told.push_back(std::move(n));
    }
    return *this;
  }
};

// Builds passes that all fail, five minutes apart, with the first failure at 13:10:01. lastMinute
// counts from 13:00 and may pass the hour: 65 gives 14:05. It must stay below 70, as the "14:0"
// prefix leaves room for one digit only.
std::vector<std::string> failingEveryFiveMinutesFrom1310To(int lastMinute) {
  std::vector<std::string> steps{"start 13:10:00",
                                 uploadFailed("13:10:01", "Post: connection refused"),
                                 watching("13:10:01", "C:\\saves", 5 * kMinute)};
  for (int minute = 15; minute <= lastMinute; minute += 5) {
    std::string clock =
        minute < 60 ? "13:" + std::to_string(minute) : "14:0" + std::to_string(minute - 60);
    steps.push_back(uploadFailed(clock + ":02", "Post: connection refused"));
  }
  return steps;
}

// The tooltip tells whether a record was taken in: it would read "starting; N runs sent before are
// not sent again". Plain "starting" shows that a count in words, missing counts, no counts at all
// and a negative count were each ignored as a whole.
TEST(AgentState, ARecordLineThatDoesNotReadIsNoRecord) {
  const char* lines[] = {
      "14:00:00 read the record of finished runs from C:\\r.db: many finished, 0 rejected, 0 "
      "changed or gone",
      "14:00:00 read the record of finished runs from C:\\r.db: 300 finished",
      "14:00:00 read the record of finished runs from C:\\r.db",
      "14:00:00 read the record of finished runs from : -3 finished, 0 rejected, 0 changed or gone",
  };
  for (const char* line : lines) {
    Script script;
    script.run({"start 14:00:00", line});
    EXPECT_EQ(script.state.tooltip(), "razuviz: starting") << line;
  }
  // A new razuviz.exe starts without the last one's record.
  Script script;
  script.run({"start 14:00:00", kRecordLine, "crash", "start 14:00:05"});
  EXPECT_EQ(script.state.tooltip(), "razuviz: starting");
}

// Each row is a fresh script and the tooltip after its last step. The rows also fix how starts
// differ: after a crash the stored runs add up (3 and 2 give 5), while a start with no crash
// before it is an upload now, which keeps showing the last pass until its own news arrives and
// then counts from zero (3, then 2).
TEST(AgentState, TheTooltipSaysWhatTheLastPassDid) {
  struct Case {
    std::string what;
    std::vector<std::string> steps;
    std::string tooltip;
  };
  // The rows on silent passes fix the grace. With a pass at 14:00:00 and an interval of five
  // minutes the next is due at 14:05, and it counts as done at 14:08:00 but not yet at 14:07:59,
  // so the grace is three minutes. After a long sleep only the last due pass matters: at 17:33:00
  // that is 17:30. Silence clears a scan failure, as a folder that cannot be read would have
  // logged a line. A failure of an earlier day shows its date.
  const Case cases[] = {
      {"nothing yet", {"start 14:00:00"}, "razuviz: starting"},
      {"two batches of the first pass",
       {"start 14:00:00", uploaded("14:02:10", {{"stored", 3}}),
        uploaded("14:02:11", {{"duplicate", 4}, {"stored", 2}}),
        watching("14:02:11", "C:\\saves", 5 * kMinute)},
       "razuviz: 5 runs stored at 14:02"},
      {"one run",
       {"start 14:00:00", uploaded("14:02:10", {{"stored", 1}})},
       "razuviz: 1 run stored at 14:02"},
      {"only runs the service had",
       {"start 14:00:00", uploaded("14:02:10", {{"duplicate", 4}})},
       "razuviz: no new runs (last pass 14:02)"},
      {"an empty save folder",
       {"start 14:00:00", noRunFiles("14:00:00", "C:\\saves")},
       "razuviz: no runs in the save folder yet (last pass 14:00)"},
      {"a silent first pass",
       {"start 14:00:00", watching("14:00:01", "C:\\saves", 5 * kMinute)},
       "razuviz: no new runs (last pass 14:00)"},
      {"a silent pass after its grace",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}),
        watching("14:00:00", "C:\\saves", 5 * kMinute), "tick 14:08:00"},
       "razuviz: no new runs (last pass 14:05)"},
      {"a pass within its grace",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}),
        watching("14:00:00", "C:\\saves", 5 * kMinute), "tick 14:07:59"},
       "razuviz: 3 runs stored at 14:00"},
      {"after a sleep, the pass due last",
       {"start 14:00:00", watching("14:00:00", "C:\\saves", 5 * kMinute), "tick 17:33:00"},
       "razuviz: no new runs (last pass 17:30)"},
      {"an unreachable service", failingEveryFiveMinutesFrom1310To(25),
       "razuviz: has not uploaded since 13:10"},
      {"an unreadable save folder",
       {"start 14:00:00", scanFailed("14:00:00", "open C:\\saves: Access is denied.")},
       "razuviz: cannot read the save folder since 14:00"},
      {"a folder that reads again",
       {"start 14:00:00", scanFailed("14:00:00", "open C:\\saves: Access is denied."),
        watching("14:00:00", "C:\\saves", kMinute), "tick 14:02:00"},
       "razuviz: no new runs (last pass 14:01)"},
      {"a refusal", {"start 14:00:00", "fault"}, "razuviz: stopped: the options need fixing"},
      {"a crash", {"start 14:00:00", "crash"}, "razuviz: restarting after an unexpected exit"},
      {"a crash, with the time of the start again",
       {"start 14:00:00", "crash", "restart 14:05:20"},
       "razuviz: restarting at 14:05 after an unexpected exit"},
      {"a crash before midnight",
       {"start 23:58:00", "crash", "tick 23:58:00", "restart 23:55:00"},
       "razuviz: restarting at 23:55 after an unexpected exit"},
      {"started again",
       {"start 14:00:00", "crash", "restart 14:05:20", "start 14:05:20"},
       "razuviz: starting"},
      {"a crash after the time was told, anew",
       {"start 14:00:00", "crash", "restart 14:05:20", "start 14:05:20", "crash"},
       "razuviz: restarting after an unexpected exit"},
      {"a start again is no refusal's",
       {"start 14:00:00", "fault", "restart 14:05:20"},
       "razuviz: stopped: the options need fixing"},
      {"a single pass asked for",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}), "single"},
       "razuviz: waiting: a single pass was asked for (-watch=false) and is done"},
      {"help asked for",
       {"start 14:00:00", "help"},
       "razuviz: waiting: its options ask for help only (-h)"},
      {"paused",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}), "pause"},
       "razuviz: paused"},
      {"resumed", {"start 14:00:00", "pause", "start 14:10:00"}, "razuviz: starting"},
      {"restarted for an upload now",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}), "start 14:01:00"},
       "razuviz: 3 runs stored at 14:00"},
      {"an upload now's pass counts its own",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}), "start 14:01:00",
        uploaded("14:01:05", {{"stored", 2}})},
       "razuviz: 2 runs stored at 14:01"},
      {"a pass cut short by a kill goes on after it",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}), "crash", "start 14:00:05",
        uploaded("14:00:08", {{"stored", 2}})},
       "razuviz: 5 runs stored at 14:00"},
      {"a start that reads the record",
       {"start 14:00:00", kRecordLine},
       "razuviz: starting; 300 runs sent before are not sent again"},
      {"a start that remembers every run",
       {"start 14:00:00", kRecordLine, watching("14:00:01", "C:\\saves", 5 * kMinute)},
       "razuviz: no new runs (last pass 14:00)"},
      {"an upload now that remembers every run",
       {"start 14:00:00", uploaded("14:00:00", {{"stored", 3}}),
        watching("14:00:00", "C:\\saves", 5 * kMinute), "start 14:01:00", kEverythingRemembered,
        watching("14:01:01", "C:\\saves", 5 * kMinute)},
       "razuviz: no new runs (last pass 14:01)"},
      {"a start that remembers all but one",
       {"start 14:00:00", kRecordLine, uploaded("14:00:01", {{"stored", 1}}),
        watching("14:00:01", "C:\\saves", 5 * kMinute)},
       "razuviz: 1 run stored at 14:00"},
      {"failing since the day before",
       {"start 23:50:00", uploadFailed("23:50:00", "Post: timeout"), "tick tomorrow 00:10:00"},
       "razuviz: has not uploaded since 2026/12/16 23:50"},
  };
  for (const Case& c : cases) {
    // A new script per row, so that no count, failure or interval leaks from one case into the
    // next.
    Script script;
    EXPECT_EQ(script.run(c.steps).state.tooltip(), c.tooltip) << c.what;
  }
}

TEST(AgentState, AFailingServiceStaysFailingThroughPassesWhoseLinesAreLate) {
  // One-minute passes whose connection attempts take longer than a minute.
  Script script;
  // After 13:00:40 passes are due every minute, and by the tick at 13:03:30 some have logged
  // nothing. For an upload failure that silence is no success, so the failure still dates from
  // 13:00. The last tick is 30 minutes and 20 seconds after it, which is enough to need attention.
  script.run({"start 13:00:00", uploadFailed("13:00:40", "Post: timeout"),
              watching("13:00:40", "C:\\saves", kMinute), "tick 13:03:30",
              uploadFailed("13:03:40", "Post: timeout"), "tick 13:31:00"});
  EXPECT_EQ(script.state.tooltip(), "razuviz: has not uploaded since 13:00");
  EXPECT_TRUE(script.state.needsAttention());
}

TEST(AgentState, ThirtyMinutesOfFailedPassesAreToldOnceUntilAPassSucceeds) {
  Script script;
  // The last failure here is at 13:35:02, only 25 minutes after the first at 13:10:01, so the
  // state stays quiet even though six passes in a row have failed.
  script.run(failingEveryFiveMinutesFrom1310To(35));
  EXPECT_TRUE(script.told.empty());
  EXPECT_FALSE(script.state.needsAttention());

  // At 13:40:02 the failure is 30 minutes and one second old and is told. The tick and the failure
  // at 13:45:02 that follow must not tell it again, hence one notice after all three steps.
  script.run({uploadFailed("13:40:02", "Post: connection refused"), "tick 13:44:00",
              uploadFailed("13:45:02", "Post: connection refused")});
  ASSERT_EQ(script.told.size(), 1u);
  EXPECT_EQ(script.told[0].title, "razuviz cannot upload");
  EXPECT_EQ(script.told[0].text,
            "razuviz has not uploaded since 13:10. The last error: upload for "
            "76561198000000001: Post: connection refused");
  EXPECT_TRUE(script.told[0].warning);
  EXPECT_FALSE(script.told[0].withdrawal);
  EXPECT_TRUE(script.state.needsAttention());

  script.run({uploaded("13:50:03", {{"stored", 2}})});
  EXPECT_FALSE(script.state.needsAttention());
  ASSERT_EQ(script.told.size(), 2u);
  // A withdrawal repeats the title of the notice it takes back, has no text and is not a warning.
  // Comparing the whole struct checks all four fields at once.
  EXPECT_EQ(script.told[1], (AgentNotice{"razuviz cannot upload", "", false, true}));
  // Success at 13:50:03 ended the first failure, so a new one has its own 30 minutes. Counted from
  // 13:55:02, the tick at 14:24:59 is three seconds short, and the one at 14:25:02 is exactly on
  // the limit, which counts as reached.
  script.run({uploadFailed("13:55:02", "Post: connection refused"), "tick 14:24:59"});
  EXPECT_EQ(script.told.size(), 2u);
  script.run({"tick 14:25:02"});
  ASSERT_EQ(script.told.size(), 3u);
  EXPECT_NE(script.told[2].text.find("since 13:55."), std::string::npos) << script.told[2].text;
}

// A service that answers, but only 503, has been reached: what fails is the upload.
TEST(AgentState, AServiceThatAnswers503IsToldAsNoUploadAndWithdrawnWhenItRecovers) {
  struct Case {
    std::string what;
    std::vector<std::string> recovery;
  };
  // Storing is not the only sign of recovery. Duplicates prove that the service took an upload,
  // and a pass with no run files had nothing that could fail, so both withdraw the notice as well.
  const Case cases[] = {
      {"a pass that stores", {uploaded("13:50:03", {{"stored", 2}})}},
      {"a pass that finds only duplicates", {uploaded("13:50:03", {{"duplicate", 2}})}},
      {"a pass with no run files", {noRunFiles("13:50:01", "C:\\saves")}},
  };
  for (const Case& c : cases) {
    Script script;
    std::vector<std::string> steps{"start 13:10:00"};
    // Eight failures from 13:10:02 to 13:45:02. The one at 13:40:02 completes the 30 minutes, and
    // the last shows that the notice is not repeated. No watching line is given, so the telling
    // does not depend on a known interval.
    for (int minute = 10; minute <= 45; minute += 5) {
      steps.push_back(uploadFailed("13:" + std::to_string(minute) + ":02",
                                   "server said 503: Service Unavailable"));
    }
    script.run(steps);
    // ASSERT and not EXPECT, because the next lines index told[0]. It leaves the whole test, so
    // the cases after a failing one do not run.
    ASSERT_EQ(script.told.size(), 1u) << c.what;
    EXPECT_EQ(script.told[0].text,
              "razuviz has not uploaded since 13:10. The last error: upload for "
              "76561198000000001: server said 503: Service Unavailable");
    EXPECT_EQ(script.state.tooltip(), "razuviz: has not uploaded since 13:10");
    script.run(c.recovery);
    ASSERT_EQ(script.told.size(), 2u) << c.what;
    EXPECT_EQ(script.told[1].title, script.told[0].title) << c.what;
    EXPECT_TRUE(script.told[1].withdrawal) << c.what;
    EXPECT_EQ(script.told[1].text, "") << c.what;
    EXPECT_FALSE(script.state.needsAttention()) << c.what;
  }
}

TEST(AgentState, AFailureNeverToldIsNeverWithdrawnAndASaveFolderThatReadsAgainIs) {
  Script quick;
  // The failure lasts five minutes, too short to be told, so the success after it has nothing to
  // withdraw and must queue nothing.
  quick.run({"start 13:00:00", uploadFailed("13:00:02", "server said 503: busy"),
             uploaded("13:05:02", {{"stored", 1}})});
  EXPECT_TRUE(quick.told.empty());

  Script folder;
  // The watching line right after the failed scan ends the first pass but does not clear its
  // failure: the notice below still says 13:00.
  folder.run({"start 13:00:00", scanFailed("13:00:00", "open C:\\saves: Access is denied."),
              watching("13:00:00", "C:\\saves", 5 * kMinute)});
  for (int minute = 5; minute <= 30; minute += 5) {
    std::string clock = "13:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute);
    folder.run({scanFailed(clock + ":00", "open C:\\saves: Access is denied.")});
  }
  folder.run({"tick 13:34:00"});
  ASSERT_EQ(folder.told.size(), 1u);
  // The first 50 characters are exactly the opening sentence with its trailing space. The
  // comparison stops there and leaves the error text out.
  EXPECT_EQ(folder.told[0].text.substr(0, 50),
            "razuviz has not read the save folder since 13:00. ");
  // 13:38:00 is the due time 13:35 plus the three minutes of grace, the earliest moment at which
  // the missing line counts as a good pass.
  folder.run({"tick 13:38:00"});  // the pass of 13:35 was silent: the folder reads again
  ASSERT_EQ(folder.told.size(), 2u);
  EXPECT_TRUE(folder.told[1].withdrawal);
}

// Ten kills in the first pass after -install, each razuviz started again
// storing some runs before the next kill; each reads its record first, which
// holds what the ones before it stored.
std::vector<std::string> killStorm(int kills, int perBatch) {
  std::vector<std::string> steps;
  int stored = 0;
  // Runs kills + 1 times, since the razuviz started after the last kill is scripted too. The start
  // number serves as the minute of the clock, so kills must stay below 60.
  for (int start = 0; start <= kills; ++start) {
    std::string clock = "14:" + std::string(start < 10 ? "0" : "") + std::to_string(start);
    steps.push_back("start " + clock + ":00");
    steps.push_back(
        said(clock + ":01", recordReadMessage("C:\\rec.db", static_cast<size_t>(stored), 0, 0)));
    steps.push_back(uploaded(clock + ":10", {{"stored", perBatch}}));
    steps.push_back(uploaded(clock + ":20", {{"duplicate", 1}, {"stored", perBatch}}));
    // Raised only after both batches, so each record line holds what earlier starts stored. With
    // 91 per batch the records read 0, 182, 364 and so on. The one duplicate is not counted.
    stored += 2 * perBatch;
    // The last start is left running with its first pass still open, so that the caller decides
    // how the pass ends.
    if (start == kills) break;
    steps.push_back("crash");
    steps.push_back("restart " + clock + ":30");
  }
  return steps;
}

TEST(AgentState, TheRunsStoredAddUpAcrossTheStartsOfAKillStorm) {
  Script script(true);
  script.run(killStorm(10, 91));  // 11 razuviz, 2 batches each: 2002 runs
  EXPECT_TRUE(script.told.empty());
  EXPECT_EQ(script.state.tooltip(), "razuviz: 2002 runs stored at 14:10");
  // The watching line ends the first pass and with it the wait for the notice. The total is 2002 +
  // 2 = 2004, and the text names no runs sent before, because the first record of the storm held
  // 0.
  script.run({uploaded("14:10:30", {{"stored", 2}}), watching("14:10:30", "C:\\s", kMinute)});
  ASSERT_EQ(script.told.size(), 1u);
  EXPECT_EQ(script.told[0].title + ": " + script.told[0].text, "razuviz works: 2004 runs stored");
  EXPECT_EQ(script.state.tooltip(), "razuviz: 2004 runs stored at 14:10");
  // The next pass counts its own.
  script.run({uploaded("14:11:31", {{"stored", 1}}), "tick 14:15:00"});
  EXPECT_EQ(script.state.tooltip(), "razuviz: no new runs (last pass 14:13)");
}

TEST(AgentState, AfterAnUpgradeTheRunsSentBeforeAreSaidBesideTheNewOnes) {
  Script script(true);
  // The second record holds 2005 because it includes the run stored before the crash. Only the
  // first record, 2004, counts as sent before, or that run would appear twice: in the 1 + 2 = 3
  // stored and again in the older ones.
  script.run({"start 14:00:00", said("14:00:01", recordReadMessage("C:\\rec.db", 2004, 3, 0)),
              uploaded("14:00:05", {{"stored", 1}}), "crash", "restart 14:00:10", "start 14:00:10",
              said("14:00:11", recordReadMessage("C:\\rec.db", 2005, 3, 0)),
              uploaded("14:00:15", {{"stored", 2}}), watching("14:00:15", "C:\\s", kMinute)});
  ASSERT_EQ(script.told.size(), 1u);
  EXPECT_EQ(script.told[0].text, "3 runs stored; 2004 runs sent before");
}

TEST(AgentState, APassThatStoresSomeWhileAnotherAccountFailsIsNoFailedPass) {
  Script script;
  std::vector<std::string> steps{"start 13:00:00"};
  // Ten passes over 45 minutes, each with a failure one second before a stored run. That is well
  // past the 30 minutes, so a notice here would mean that the failure had outlived the success in
  // its own pass.
  for (int minute = 10; minute <= 55; minute += 5) {
    std::string clock = "13:" + std::to_string(minute) + ":0";
    steps.push_back(uploadFailed(clock + "1", "Post: 500 Internal Server Error"));
    steps.push_back(uploaded(clock + "2", {{"stored", 1}}));
  }
  script.run(steps);
  EXPECT_TRUE(script.told.empty());
  EXPECT_FALSE(script.state.needsAttention());
}

TEST(AgentState, TheFirstStoredRunsAfterInstallAreToldOncePerAgent) {
  struct Case {
    std::string what;
    bool justInstalled;
    std::vector<std::string> steps;
    std::vector<std::string> told;
  };
  // The notice waits for the end of the pass so that it can give the full count: 400 + 12 = 412,
  // without the run of 14:05:01. A watching line ends the first pass, and a later one ends with
  // its grace: the pass due at 14:10 is told at 14:13:00 but not at 14:12:59. An upload now also
  // closes the pass before it, whose 4 runs are still told although the new pass finds only
  // duplicates.
  const Case cases[] = {
      {"the first pass, all its batches",
       true,
       {"start 14:00:00", uploaded("14:00:05", {{"stored", 400}}),
        uploaded("14:00:09", {{"stored", 12}}), watching("14:00:09", "C:\\s", 5 * kMinute),
        uploaded("14:05:01", {{"stored", 1}}), "tick 14:20:00"},
       {"razuviz works: 412 runs stored"}},
      {"a later pass, once its grace is over",
       true,
       {"start 14:00:00", noRunFiles("14:00:00", "C:\\s"),
        watching("14:00:00", "C:\\s", 5 * kMinute), noRunFiles("14:05:00", "C:\\s"),
        uploaded("14:10:01", {{"stored", 1}}), "tick 14:12:59"},
       {}},
      {"a later pass, told",
       true,
       {"start 14:00:00", noRunFiles("14:00:00", "C:\\s"),
        watching("14:00:00", "C:\\s", 5 * kMinute), uploaded("14:10:01", {{"stored", 1}}),
        "tick 14:13:00"},
       {"razuviz works: 1 run stored"}},
      {"a first pass that an upload now ends",
       true,
       {"start 14:00:00", uploaded("14:00:05", {{"stored", 4}}), "start 14:00:07",
        uploaded("14:00:09", {{"duplicate", 4}}), watching("14:00:09", "C:\\s", 5 * kMinute)},
       {"razuviz works: 4 runs stored"}},
      {"only duplicates",
       true,
       {"start 14:00:00", uploaded("14:00:05", {{"duplicate", 3}}),
        watching("14:00:09", "C:\\s", 5 * kMinute)},
       {}},
      {"an agent started at log-on",
       false,
       {"start 14:00:00", uploaded("14:00:05", {{"stored", 4}}),
        watching("14:00:09", "C:\\s", 5 * kMinute)},
       {}},
  };
  for (const Case& c : cases) {
    Script script(c.justInstalled);
    script.run(c.steps);
    std::vector<std::string> texts;
    for (const AgentNotice& n : script.told) {
      EXPECT_FALSE(n.warning) << c.what;
      texts.push_back(n.title + ": " + n.text);
    }
    // Comparing the whole list checks the number of notices too, so a second one, or one in a row
    // that expects none, fails the case.
    EXPECT_EQ(texts, c.told) << c.what;
  }
}

TEST(AgentState, ARefusalIsToldWithTheOptionAndHowToMendIt) {
  Script script;
  // Unlike a failing upload, a refusal is told at once and needs attention from the first moment.
  // The next start clears that again, before any pass has shown that the options work.
  script.run({"start 14:00:00", "fault"});
  ASSERT_EQ(script.told.size(), 1u);
  EXPECT_EQ(script.told[0].title, "razuviz stopped: the options need fixing");
  EXPECT_EQ(script.told[0].text,
            kRefusal + "\nRun razuvizw.exe -install again with the option fixed.");
  EXPECT_TRUE(script.state.needsAttention());
  script.run({"start 14:05:00"});
  EXPECT_FALSE(script.state.needsAttention());
}

TEST(AgentState, OddLinesChangeNothingAndCountNothing) {
  Script script;
  // Only the first line counts. The second has a count-like text inside the name and a real count
  // too large to accept, so neither 7 nor the big number may be added. The last names no readable
  // interval and so sets none.
  script.run({"start 14:00:00", "14:00:05 uploaded as \"Ada\": map[stored:2]",
              "14:00:06 uploaded as \"a: map[stored:7]\": map[stored:99999999999999]",
              "14:00:07 uploaded as \"Ada\": map[",
              "14:00:07 giving up on C:\\x.run after 3 attempts: bad",
              "14:00:08 watching C:\\s every forever"});
  // Given straight to see(), because run() would put a valid date in front. The first line has no
  // time at all, and the second has month 13 and day 45, so its 50 runs must not count.
  script.state.see("flag provided but not defined: -intervall\n");
  script.state.see("2026/13/45 14:00:09 uploaded as \"Ada\": map[stored:50]\n");
  EXPECT_EQ(script.state.tooltip(), "razuviz: 2 runs stored at 14:00");
  script.run({"tick 23:00:00"});  // no interval known: no pass is inferred
  EXPECT_EQ(script.state.tooltip(), "razuviz: 2 runs stored at 14:00");
}

TEST(AgentState, EachAgentNamesTheProgramThatCannotStartInItsOwnWords) {
  Script windows;
  windows.run({"start 14:00:00"});
  // Called directly, as the script has no step for it. The tooltip takes the program's name from
  // the wording given to the constructor and not from this message.
  windows.state.cannotStart("razuviz.exe is missing");
  EXPECT_EQ(windows.state.tooltip(), "razuviz: stopped: razuviz.exe cannot be started");
  EXPECT_TRUE(windows.state.needsAttention());
  AgentState onLinux(false, {"Fix it and start again.", "razuviz"});
  onLinux.cannotStart("razuviz is missing");
  EXPECT_EQ(onLinux.tooltip(), "razuviz: stopped: razuviz cannot be started");
  onLinux.razuvizEnded(ExitVerdict::kConfigurationFault, kRefusal);
  std::vector<AgentNotice> told = onLinux.takeNotifications();
  // cannotStart queued a notice of its own and nothing has taken it yet, so the refusal is the
  // second one.
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].text, kRefusal + "\nFix it and start again.");
}

TEST(AgentState, OnlyTheFirstUploadsNewsIsTheWorksNotice) {
  Script script(true);
  script.run({"start 14:00:00", "14:00:05 uploaded as \"Ada\": map[stored:2]",
              "14:00:05 watching C:\\s every 5m0s", "fault"});
  script.state.tell({"razuviz cannot write its log", "C:\\log: denied", false});
  // run() collects only what its own steps queued. The notice added through tell() has to be
  // fetched here, or told would end at two.
  for (AgentNotice& n : script.state.takeNotifications()) script.told.push_back(std::move(n));
  ASSERT_EQ(script.told.size(), 3u);
  EXPECT_TRUE(isWorksNotice(script.told[0]));
  EXPECT_FALSE(isWorksNotice(script.told[1])) << "a warning";
  EXPECT_FALSE(isWorksNotice(script.told[2])) << "not a warning, but not the works notice";
  // The right title alone is not enough: a notice marked as a withdrawal is not the works notice
  // even when it carries kWorksTitle.
  EXPECT_FALSE(isWorksNotice({std::string(kWorksTitle), "", false, true})) << "a withdrawal";
}

}  // namespace
