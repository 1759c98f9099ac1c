// razuviz's own code makes the lines, its agents' readers take them: the sync
// pass and the record of finished runs, runMain's refusals and the option
// parser's failures, each run for real and fed to AgentState, OutputWatch and
// NoticeWatch as razuviz would have written them. A change of wording on one
// side that the other does not follow fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "agent_state.h"
#include "driver.h"
#include "duration.h"
#include "log.h"
#include "notice_watch.h"
#include "output_lines.h"
#include "output_watch.h"
#include "platform.h"
#include "settings.h"
#include "start_check.h"
#include "support/log_capture.h"
#include "support/log_time.h"
#include "sync_state.h"
#include "temp_dir.h"

namespace {

constexpr const char* kSteamID = "76561198000000001";
constexpr const char* kEndpoint = "http://127.0.0.1:1/api/upload";

// razuviz's log, caught; each message comes back as the logger writes the line.
class RazuvizToAgents : public ::testing::Test {
 protected:
  // A message as the logger writes it at 14:<minute>:00 on 2026/12/16.
  static std::string lineAt(int minute, std::string_view message) {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 11;
    at.tm_mday = 16;
    at.tm_hour = 14;
    at.tm_min = minute;
    return logLine(at, message);
  }
  // The lines logged since the last call, written at 14:<minute>:00.
  std::vector<std::string> logged(int minute) {
    std::vector<std::string> lines;
    for (const std::string& message : messages_) lines.push_back(lineAt(minute, message));
    messages_.clear();
    return lines;
  }
  static LocalSeconds at(int minute) {
    return *logLineTime("2026/12/16 14:" + std::to_string(100 + minute).substr(1) + ":00 x");
  }

  // A save root with an account folder and these runs in it.
  std::vector<std::string> runs(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    for (const std::string& name : names) {
      paths.push_back(tmp_.file(
          std::filesystem::path("steam") / kSteamID / "profile1" / "saves" / "history" / name, 3));
    }
    return paths;
  }

  // A service that stores every file but the ones named "*dup*", which it had.
  static Uploader storing(const std::string& nickname) {
    return [nickname](const std::string&, const std::string&,
                      const std::vector<std::string>& files) -> Result<UploadReply> {
      UploadReply reply{nickname, {}};
      for (const std::string& path : files) {
        bool had = path.find("dup") != std::string::npos;
        reply.results.push_back({path, had ? "duplicate" : "stored", ""});
      }
      return reply;
    };
  }
  static Uploader failing(const std::string& why) {
    return [why](const std::string&, const std::string&,
                 const std::vector<std::string>&) -> Result<UploadReply> { return Error(why); };
  }

  TempDir tmp_;

 private:
  std::vector<std::string> messages_;
  LogCapture capture_{[this](std::string_view message) { messages_.emplace_back(message); }};
};

TEST_F(RazuvizToAgents, TheIconReadsWhatTheSyncPassLogs) {
  struct Case {
    std::string what;
    std::function<void()> razuviz;  // logs at 14:01
    std::string tooltip;
  };
  const Case cases[] = {
      {"a batch answered",
       [&] {
         SyncState state(storing("Ada: map[stored:9]"));
         state.syncSteamID(kSteamID, "Ada", runs({"a.run", "b.run", "dup.run"}));
       },
       "razuviz: 2 runs stored at 14:01"},
      {"only runs the service had",
       [&] {
         SyncState state(storing("Ada"));
         state.syncSteamID(kSteamID, "Ada", runs({"dup1.run", "dup2.run"}));
       },
       "razuviz: no new runs (last pass 14:01)"},
      {"a batch that did not reach the service",
       [&] {
         SyncState state(failing("Post \"http://127.0.0.1:1/api/upload\": connection refused"));
         state.syncSteamID(kSteamID, "Ada", runs({"a.run"}));
       },
       "razuviz: has not uploaded since 14:01"},
      {"a run file that cannot be looked at",
       [&] {
         SyncState state(storing("Ada"));
         state.syncSteamID(kSteamID, "Ada", {(tmp_.path() / "gone.run").string()});
       },
       "razuviz: cannot read the save folder since 14:01"},
      {"a save root that cannot be read",
       [&] {
         SyncState state(storing("Ada"));
         runPass((tmp_.path() / "missing").string(), "Ada", state);
       },
       "razuviz: cannot read the save folder since 14:01"},
      {"a save root without runs",
       [&] {
         SyncState state(storing("Ada"));
         tmp_.dir("empty/steam");
         runPass((tmp_.path() / "empty").string(), "Ada", state);
       },
       "razuviz: no runs in the save folder yet (last pass 14:01)"},
  };
  for (const Case& c : cases) {
    c.razuviz();
    std::vector<std::string> lines = logged(1);
    EXPECT_EQ(lines.size(), 1u) << c.what;
    AgentState tray(false, NoticeWatch::kWording);
    tray.razuvizStarted(at(0));
    for (const std::string& line : lines) tray.see(line);
    EXPECT_EQ(tray.tooltip(), c.tooltip) << c.what << ": " << testing::PrintToString(lines);
  }
}

// The passes come a minute after the runs were written: none is still being written.
platform::WallTime aMinuteLater() { return systemWallClock() + kMinute; }

TEST_F(RazuvizToAgents, TheRecordReadAtTheStartAndTheWatchIntervalAreRead) {
  std::string stateDir = tmp_.dir("state");
  std::vector<std::string> files = runs({"a.run", "b.run", "dup.run"});
  {
    SyncState first(storing("Ada"), {}, nullptr, aMinuteLater);
    first.startRecord(stateDir, kEndpoint, tmp_.str());
    first.syncSteamID(kSteamID, "Ada", files);
    logged(0);
  }
  SyncState again(storing("Ada"), {}, nullptr, aMinuteLater);
  again.startRecord(stateDir, kEndpoint, tmp_.str());
  std::vector<std::string> lines = logged(0);
  ASSERT_EQ(lines.size(), 1u);
  AgentState tray(true, NoticeWatch::kWording);
  tray.razuvizStarted(at(0));
  tray.see(lines[0]);
  EXPECT_EQ(tray.tooltip(), "razuviz: starting; 3 runs sent before are not sent again");

  // One new run in the first pass, then the line that begins watching, as driver.cc logs it.
  files = runs({"c.run"});
  again.syncSteamID(kSteamID, "Ada", files);
  std::vector<std::string> pass = logged(1);
  pass.push_back(lineAt(1, watchingMessage(tmp_.str(), 5 * kMinute)));
  for (const std::string& line : pass) tray.see(line);
  EXPECT_EQ(tray.tooltip(), "razuviz: 1 run stored at 14:01");
  std::vector<AgentNotice> told = tray.takeNotifications();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title + ": " + told[0].text, "razuviz works: 1 run stored; 3 runs sent before");
  // The next pass is due at 14:06; silent past its grace, it found nothing new.
  tray.tick(at(9));
  EXPECT_EQ(tray.tooltip(), "razuviz: no new runs (last pass 14:06)");
}

TEST_F(RazuvizToAgents, RazuvizsRefusalsStopTheAgentWithItsMessage) {
  // runMain would wait for Enter after its lines.
  if (platform::isAloneOnConsole()) GTEST_SKIP() << "alone on a console";
  std::string root = tmp_.str();
  tmp_.dir("steam");
  struct Case {
    std::vector<std::string> args;
    int status;
    ExitVerdict verdict;
    std::string refusal;
    bool watching;
  };
  const Case cases[] = {
      {{"-save-root="},
       1,
       ExitVerdict::kConfigurationFault,
       "could not determine the save directory; pass -save-root",
       false},
      {{"-save-root", root, "-watch", "-interval", "0s"},
       2,
       ExitVerdict::kConfigurationFault,
       "cannot watch with interval 0s: it must be positive",
       true},
      {{"-watch", "-interval=-90s", "-save-root", root},
       2,
       ExitVerdict::kConfigurationFault,
       "cannot watch with interval -1m30s: it must be positive",
       true},
      {{"-save-root", root}, 0, ExitVerdict::kEndedByItself, "", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"razuviz"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int status = runMain(args);
    OutputWatch output;
    for (const std::string& line : logged(0)) output.see(line);
    EXPECT_EQ(status, c.status) << c.refusal;
    EXPECT_EQ(judgeExit(static_cast<uint32_t>(status), output), c.verdict) << c.refusal;
    EXPECT_EQ(output.refusal(), c.refusal);
    EXPECT_EQ(output.watching(), c.watching) << c.refusal;
  }
}

// What razuviz does at its start is what its start check, which the agents make too, says:
// its exit status, and its message or usage listing where it writes it; a refusal of the
// interval after the first pass and the "watching" line.
TEST_F(RazuvizToAgents, RazuvizStartsAsItsStartCheckSays) {
  // runMain would wait for Enter after its lines.
  if (platform::isAloneOnConsole()) GTEST_SKIP() << "alone on a console";
  std::string root = tmp_.str();
  tmp_.dir("steam");
  using Outcome = StartCheck::Outcome;
  struct Case {
    std::vector<std::string> options;
    Outcome outcome;
    int status;
  };
  const Case cases[] = {
      {{"-save-root", root}, Outcome::kRuns, 0},
      {{"-save-root", root, "-nickname", "Ada", "-help"}, Outcome::kHelp, 0},
      {{"-save-root", root, "-intervall", "5m"}, Outcome::kRefused, 2},
      {{"-save-root", root, "-watch=yes"}, Outcome::kRefused, 2},
      {{"-save-root="}, Outcome::kRefused, 1},
      {{"-save-root=", "-watch", "-interval", "0s"}, Outcome::kRefused, 1},
      {{"-save-root", root, "-watch", "-interval", "0s"}, Outcome::kRefused, 2},
      // a single pass has no use for the interval
      {{"-save-root", root, "-interval", "0s"}, Outcome::kRuns, 0},
      // razuviz takes a malformed endpoint as an exchange that failed
      {{"-save-root", root, "-endpoint", "http://[::1"}, Outcome::kRuns, 0},
  };
  for (const auto& [options, outcome, expectedStatus] : cases) {
    std::vector<std::string> args{"razuviz"};
    args.insert(args.end(), options.begin(), options.end());
    StartCheck check = checkStart(args);
    EXPECT_EQ(check.outcome, outcome) << testing::PrintToString(options);
    testing::internal::CaptureStderr();
    int status = runMain(args);
    std::string written = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines = logged(0);
    bool watching = std::ranges::any_of(lines, [](const std::string& line) {
      return isWatchingMessage(logLineMessage(line).value_or(""));
    });
    std::string what = testing::PrintToString(options);
    EXPECT_EQ(status, expectedStatus) << what;
    switch (check.outcome) {
      case StartCheck::Outcome::kRuns:
        EXPECT_EQ(status, 0) << what;
        EXPECT_EQ(written, "") << what;
        break;
      case StartCheck::Outcome::kHelp:
        EXPECT_EQ(status, 0) << what;
        EXPECT_EQ(written, check.usage) << what;
        EXPECT_TRUE(check.usage.starts_with("Usage of razuviz:\n")) << check.usage;
        break;
      case StartCheck::Outcome::kRefused:
        EXPECT_EQ(status, check.exitStatus) << what;
        if (check.usage.empty()) {
          EXPECT_EQ(written, "") << what;
          ASSERT_FALSE(lines.empty()) << what;
          EXPECT_EQ(lines.back(), lineAt(0, check.message)) << what;
        } else {
          EXPECT_EQ(written, check.message + "\n" + check.usage) << what;
        }
        EXPECT_EQ(watching, check.afterFirstPass) << what;
        break;
    }
  }
}

// What razuviz writes to standard error for a command line that its option
// parser fails or answers with help, as separate lines.
std::vector<std::string> optionOutput(const std::vector<std::string>& options) {
  std::vector<std::string> args{"/usr/bin/razuviz"};
  args.insert(args.end(), options.begin(), options.end());
  ArgumentsRead line = readCommandLine(args);
  EXPECT_NE(line.outcome, OptionSet::Outcome::kParsed);
  std::vector<std::string> lines;
  for (size_t start = 0; start < line.output.size();) {
    size_t end = line.output.find('\n', start);
    end = end == std::string::npos ? line.output.size() : end + 1;
    lines.push_back(line.output.substr(start, end - start));
    start = end;
  }
  return lines;
}

TEST(RazuvizOptionsToAgents, EveryFailureOfTheParserIsARefusalAndHelpIsNone) {
  const std::vector<std::string> failures[] = {
      {"-intervall", "5m"}, {"-nickname"}, {"-interval", "60"},
      {"-watch=yes"},       {"---x"},      {"--=watch"},
  };
  for (const std::vector<std::string>& options : failures) {
    std::vector<std::string> lines = optionOutput(options);
    ASSERT_GT(lines.size(), 1u);
    OutputWatch output;
    for (const std::string& line : lines) output.see(line);
    EXPECT_EQ(output.refusal() + "\n", lines[0]);
    EXPECT_FALSE(output.showedHelp()) << lines[0];
    EXPECT_EQ(judgeExit(kExitUsage, output), ExitVerdict::kConfigurationFault) << lines[0];
  }

  OutputWatch help;
  for (const std::string& line : optionOutput({"-nickname", "Ada", "-help"})) help.see(line);
  EXPECT_TRUE(help.showedHelp());
  EXPECT_EQ(help.refusal(), "");
  EXPECT_EQ(judgeExit(0, help), ExitVerdict::kEndedByItself);
}

TEST(RazuvizOptionsToAgents, TheLinuxNoticeOfARefusedOptionQuotesTheParser) {
  NoticeWatch watch(false, *logLineTime("2026/12/16 14:00:00 x"));
  for (const std::string& line : optionOutput({"-intervall", "5m"})) watch.see(line);
  watch.ended(kExitUsage);
  std::vector<AgentNotice> told = watch.takeNotices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "razuviz stopped: the options need fixing");
  EXPECT_EQ(told[0].text,
            "flag provided but not defined: -intervall\n" + std::string(NoticeWatch::kFixOptions));
}

}  // namespace
