#include "sync_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "batching.h"
#include "duration.h"
#include "run_store.h"
#include "support/log_capture.h"
#include "support/run_book_counts.h"

namespace fs = std::filesystem;

namespace {

// Run files on disk (batching takes their sizes) and a scripted service that
// answers each file with the status its script gives.
class SyncStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("razuviz-sync-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string makeRun(const std::string& name) {
    std::string path = (dir_ / name).string();
    std::ofstream(path) << "run " << name;
    return path;
  }
  void pass(const std::vector<std::string>& files) { pass(state_, files); }
  // A pass hands over the account's runs as pendingRuns lists them: without the finished ones.
  void pass(SyncState& state, const std::vector<std::string>& files) {
    std::vector<std::string> pending;
    for (const std::string& path : files) {
      if (!state.book().isFinished(path)) pending.push_back(path);
    }
    state.syncSteamID(kSteamID, "kestrel", pending);
  }

  Result<UploadReply> scriptedUpload(const std::string& steamID, const std::string& nickname,
                                     const std::vector<std::string>& files) {
    calls_.push_back(files);
    EXPECT_EQ(steamID, kSteamID);
    EXPECT_EQ(nickname, "kestrel");
    if (failWith_) return Error(*failWith_);
    UploadReply reply{replyNickname_, {}};
    for (const std::string& path : files) {
      reply.results.push_back({path, statuses_[path], "reason of " + path});
    }
    return reply;
  }
  Uploader scriptedUploader() {
    return [this](const std::string& steamID, const std::string& nickname,
                  const std::vector<std::string>& files) {
      return scriptedUpload(steamID, nickname, files);
    };
  }

  static constexpr const char* kSteamID = "76561198000000001";
  fs::path dir_;
  // The passes come a minute after the files were written: none is still being written.
  static platform::WallTime aMinuteLater() { return systemWallClock() + kMinute; }
  SyncState state_{scriptedUploader(), {}, nullptr, aMinuteLater};
  std::vector<std::string> lines_;
  std::vector<std::vector<std::string>> calls_;
  std::map<std::string, std::string> statuses_;
  std::string replyNickname_ = "Kestrel";
  std::optional<std::string> failWith_;
  LogCapture capture_{[this](std::string_view message) { lines_.emplace_back(message); }};
};

TEST_F(SyncStateTest, FinishedWordsNoteTheFileAndTallyInByteOrder) {
  std::string a = makeRun("a.run"), b = makeRun("b.run"), c = makeRun("c.run"),
              d = makeRun("d.run");
  statuses_ = {{a, "stored"}, {b, "duplicate"}, {c, "quarantined"}, {d, "stored"}};
  pass({a, b, c, d});
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        R"(uploaded as "Kestrel": map[duplicate:1 quarantined:1 stored:2])"}));
  EXPECT_EQ(finishedCount(state_.book(), {dir_.string()}), 4u);
  EXPECT_EQ(rejectedCount(state_.book(), {a, b, c, d}), 0u);

  // Everything is finished: the next pass sends nothing and says nothing.
  lines_.clear();
  pass({a, b, c, d});
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(SyncStateTest, GivesUpOnTheThirdRejection) {
  std::string bad = makeRun("bad.run"), good = makeRun("good.run");
  statuses_ = {{bad, "rejected"}, {good, "stored"}};
  pass({bad, good});
  pass({bad, good});
  EXPECT_EQ(state_.book().rejections(bad), 2);
  EXPECT_FALSE(state_.book().isFinished(bad));
  pass({bad, good});
  pass({bad, good});

  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0], (std::vector<std::string>{bad, good}));
  EXPECT_EQ(calls_[1], (std::vector<std::string>{bad}));
  EXPECT_EQ(calls_[2], (std::vector<std::string>{bad}));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        R"(uploaded as "Kestrel": map[rejected:1 stored:1])",
                        R"(uploaded as "Kestrel": map[rejected:1])",
                        "giving up on " + bad + " after 3 attempts: reason of " + bad,
                        R"(uploaded as "Kestrel": map[rejected:1])",
                    }));
  EXPECT_TRUE(state_.book().isFinished(bad));
  EXPECT_EQ(state_.book().rejections(bad), 0);  // forgotten once finished
}

TEST_F(SyncStateTest, UnexpectedWordsStayPendingAndAreQuoted) {
  std::string a = makeRun("a.run"), b = makeRun("b.run");
  statuses_ = {{a, "Stored"}, {b, ""}};
  replyNickname_ = "";
  pass({a, b});
  pass({a, b});
  EXPECT_EQ(calls_.size(), 2u);
  EXPECT_EQ(finishedCount(state_.book(), {dir_.string()}), 0u);
  EXPECT_EQ(rejectedCount(state_.book(), {a, b}), 0u);
  ASSERT_EQ(lines_.size(), 6u);
  EXPECT_EQ(lines_[0], "unexpected status \"Stored\" for " + a);
  EXPECT_EQ(lines_[1], "unexpected status \"\" for " + b);
  EXPECT_EQ(lines_[2], R"(uploaded as "": map[:1 Stored:1])");
}

TEST_F(SyncStateTest, FailedUploadLeavesTheBatchPending) {
  std::string a = makeRun("a.run");
  statuses_ = {{a, "rejected"}};
  failWith_ = "server said 500: boom";
  pass({a});
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"upload for 76561198000000001: server said 500: boom"}));
  EXPECT_EQ(finishedCount(state_.book(), {dir_.string()}), 0u);
  EXPECT_EQ(rejectedCount(state_.book(), {a}), 0u);

  failWith_.reset();
  pass({a});
  EXPECT_EQ(state_.book().rejections(a), 1);
}

TEST_F(SyncStateTest, BatchingFailureUploadsNothingOfTheAccount) {
  std::string a = makeRun("a.run");
  std::string gone = (dir_ / "gone.run").string();
  pass({a, gone});
  EXPECT_TRUE(calls_.empty());
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(
      lines_[0].rfind("batching for 76561198000000001: stat " + gone + ": stat " + gone + ": ", 0),
      0u)
      << lines_[0];
}

TEST_F(SyncStateTest, EveryBatchIsSentAndReportedOnItsOwn) {
  SyncState state(
      [&, call = 0](const std::string& s, const std::string& n,
                    const std::vector<std::string>& batch) mutable -> Result<UploadReply> {
        // The second batch fails; the others are still noted.
        if (++call == 2) return Error("server returned 0 result(s) for 2 file(s) uploaded");
        return scriptedUpload(s, n, batch);
      },
      {.batch = {.maxFiles = 2}});
  std::vector<std::string> files;
  for (const char* name : {"1.run", "2.run", "3.run", "4.run", "5.run"}) {
    files.push_back(makeRun(name));
    statuses_[files.back()] = "stored";
  }
  pass(state, files);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        R"(uploaded as "Kestrel": map[stored:2])",
                        "upload for 76561198000000001: server returned 0 result(s) for 2 file(s) "
                        "uploaded",
                        R"(uploaded as "Kestrel": map[stored:1])",
                    }));
  EXPECT_EQ(finishedCount(state.book(), {dir_.string()}), 3u);
  EXPECT_FALSE(state.book().isFinished(files[2]));
  EXPECT_FALSE(state.book().isFinished(files[3]));
}

}  // namespace

namespace {

// What the record holds for the endpoint after the passes: "path:rejections" each.
std::vector<std::string> recordOf(const fs::path& state) {
  StoreOpening opening = RunStore::open((state / "finished-runs.db").string());
  auto* store = std::get_if<std::unique_ptr<RunStore>>(&opening);
  if (!store) return {"cannot open"};
  std::vector<std::string> runs;
  Status read = (*store)->visit("http://127.0.0.1:1/api/upload", [&](const StoredRun& run) {
    runs.push_back(fs::path(run.path).filename().string() + ":" + std::to_string(run.rejections));
  });
  if (!read) return {read.error().message()};
  return runs;
}

TEST_F(SyncStateTest, TheRecordGetsVerdictsButNotFailedBatchesOrUnknownWords) {
  fs::path state = dir_ / "state";
  state_.startRecord(state.string(), "http://127.0.0.1:1/api/upload", dir_.string());
  std::string finished = makeRun("finished.run"), rejected = makeRun("rejected.run"),
              odd = makeRun("odd.run"), failed = makeRun("failed.run");
  statuses_ = {{finished, "duplicate"}, {rejected, "rejected"}, {odd, "Stored"}};
  failWith_ = "connection refused";
  pass({failed});
  failWith_.reset();
  pass({finished, rejected, odd});
  pass({rejected});
  EXPECT_EQ(lines_.front(), "read the record of finished runs from " +
                                (state / "finished-runs.db").string() +
                                ": 0 finished, 0 rejected, 0 changed or gone");
  state_ = SyncState(scriptedUploader());  // lets go of the record
  EXPECT_EQ(recordOf(state), (std::vector<std::string>{"finished.run:0", "rejected.run:2"}));
}

}  // namespace

namespace {

// A stop asked for while a batch is out: the batch in flight is noted only when its exchange
// ended first, and no later batch starts.
TEST_F(SyncStateTest, AStopEndsTheSyncBetweenBatches) {
  struct Case {
    const char* name;
    bool exchangeEndsFirst;
    std::vector<std::string> wantLines;
    size_t wantFinished;
  };
  const std::vector<Case> cases = {
      {"abandoned", false, {R"(uploaded as "Kestrel": map[stored:1])"}, 1},
      {"ended first",
       true,
       {R"(uploaded as "Kestrel": map[stored:1])", R"(uploaded as "Kestrel": map[stored:1])"},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    calls_.clear();
    StopSignal stop;
    SyncState state(
        [&](const std::string& s, const std::string& n,
            const std::vector<std::string>& batch) -> Result<UploadReply> {
          if (calls_.size() == 1) {
            stop.request();
            if (!c.exchangeEndsFirst) {
              calls_.push_back(batch);
              return Error(R"(Post "http://127.0.0.1:1/api/upload": Callback aborted)");
            }
          }
          return scriptedUpload(s, n, batch);
        },
        {.batch = {.maxFiles = 1}}, &stop);
    std::vector<std::string> files = {makeRun("1.run"), makeRun("2.run"), makeRun("3.run")};
    for (const std::string& file : files) statuses_[file] = "stored";
    pass(state, files);
    EXPECT_EQ(calls_.size(), 2u) << "the third batch never starts";
    EXPECT_EQ(lines_, c.wantLines);
    EXPECT_EQ(finishedCount(state.book(), {dir_.string()}), c.wantFinished);
    EXPECT_FALSE(state.book().isFinished(files[2]));
    pass(state, files);
    EXPECT_EQ(calls_.size(), 2u) << "nothing starts while stopping";
  }
}

// Runs under <dir>/steam/<account>/profile1/saves/history, found by pendingRuns, and a clock
// that the test sets.
class HalfWrittenTest : public SyncStateTest {
 protected:
  std::string history() {
    fs::path folder = dir_ / "steam" / kSteamID / "profile1" / "saves" / "history";
    fs::create_directories(folder);
    return folder.string();
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string path = (fs::path(history()) / name).string();
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
    statuses_[path] = "stored";
    return path;
  }
  // What the pass found and sent: the pending runs as listed, the sent ones by the service.
  std::vector<std::string> onePass(SyncState& state) {
    Result<DiscoveryResult> found = state.pendingRuns(dir_.string());
    EXPECT_TRUE(found) << found.error().message();
    if (!found || !found->contains(kSteamID)) return {};
    size_t before = calls_.size();
    state.syncSteamID(kSteamID, "kestrel", found->at(kSteamID));
    return calls_.size() > before ? calls_.back() : std::vector<std::string>{};
  }
  static platform::WallTime modifiedAt(const std::string& path) {
    Result<platform::FileStamp> stamp = platform::fileStamp(path);
    EXPECT_TRUE(stamp);
    return stamp ? stamp->modified : platform::WallTime{};
  }

  platform::WallTime now_{};
  WallClock clock_ = [this] { return now_; };
};

TEST_F(HalfWrittenTest, ARunChangedInTheLastTwoSecondsWaitsWhereARecordIsKept) {
  std::string run = write("a.run", "first half");
  platform::WallTime written = modifiedAt(run);
  SyncState kept(scriptedUploader(), {}, nullptr, clock_);
  kept.startRecord((dir_ / "state").string(), "http://127.0.0.1:1/api/upload", dir_.string());
  SyncState plain(scriptedUploader(), {}, nullptr, clock_);

  now_ = written + kSecond;
  EXPECT_EQ(onePass(plain), std::vector<std::string>{run}) << "without a record nothing waits";
  EXPECT_TRUE(onePass(kept).empty());
  now_ = written + 2 * kSecond;
  EXPECT_EQ(onePass(kept), std::vector<std::string>{run});
  // A time far off on either side (a clock set back) holds nothing back.
  write("b.run", "b");
  std::string c = write("c.run", "c");
  now_ = modifiedAt(c) - 3600 * kSecond;
  EXPECT_EQ(onePass(kept).size(), 2u);
}

TEST_F(HalfWrittenTest, ARunChangedWithinTheHourOfItsBookingIsSentAgain) {
  std::string grown = write("grown.run", "part one"), same = write("same.run", "whole");
  SyncState state(scriptedUploader(), {}, nullptr, clock_);
  fs::path record = dir_ / "state";
  state.startRecord(record.string(), "http://127.0.0.1:1/api/upload", dir_.string());
  now_ = modifiedAt(grown) + 10 * kSecond;
  EXPECT_EQ(onePass(state), (std::vector<std::string>{grown, same}));
  EXPECT_TRUE(onePass(state).empty());

  write("grown.run", ", part two");
  now_ = modifiedAt(grown) + 10 * kSecond;
  EXPECT_EQ(onePass(state), std::vector<std::string>{grown}) << "sent again, alone";
  EXPECT_TRUE(onePass(state).empty());

  // Past the hour after it was last noted finished, a change is the next start's to find.
  now_ += kRecheck + kSecond;
  write("grown.run", ", part three");
  EXPECT_TRUE(onePass(state).empty());
  EXPECT_TRUE(state.book().isFinished(grown));
}

}  // namespace
