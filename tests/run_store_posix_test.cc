// The store where its user cannot write: by the modes of its file and folder, which stop every
// user but root. Under root the checks run in a child process that first becomes `nobody`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "run_store.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndpoint = "http://127.0.0.1:8080/api/upload";
constexpr uid_t kNobody = 65534;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<StoredRun> someRuns(const std::string& folder, int count) {
  std::vector<StoredRun> runs;
  for (int i = 0; i < count; ++i) {
    runs.push_back({folder + std::to_string(i) + ".run",
                    "7656",
                    {100 + i, platform::WallTime{std::chrono::nanoseconds{i}}},
                    0});
  }
  return runs;
}

// What a check found wrong, printed by the child, whose exit status says whether there was any.
struct Findings {
  std::string all;
  void expect(bool holds, const std::string& what) {
    if (!holds) all += what + "\n";
  }
  [[noreturn]] void exit() const {
    std::fputs(all.c_str(), stderr);
    std::_Exit(all.empty() ? 0 : 1);
  }
};

// Hands the tree to `nobody` and becomes it when root, then takes the write bits away.
void loseWriting(const fs::path& folder, bool folderToo) {
  if (::geteuid() == 0) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (::chown(entry.path().c_str(), kNobody, kNobody) != 0) std::_Exit(2);
    }
    if (::chown(folder.c_str(), kNobody, kNobody) != 0 || ::setgid(kNobody) != 0 ||
        ::setuid(kNobody) != 0) {
      std::_Exit(2);
    }
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    fs::permissions(entry.path(), fs::perms::owner_read);
  }
  if (folderToo) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
}

// In the child: the store opens read-only with the system's reason, reads every record, and
// refuses every write with that reason, the files as they were.
void readsAndRefuses(const fs::path& folder, bool folderToo, size_t written) {
  std::string file = (folder / "finished-runs.db").string();
  loseWriting(folder, folderToo);
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(folder)) {
    before.push_back(entry.path().filename().string() + "=" + contents(entry.path()));
  }
  Findings found;
  StoreOpening opening = RunStore::open(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening)) {
    found.expect(false, "did not open: " + failure->cause.message());
    found.exit();
  }
  RunStore& store = *std::get<std::unique_ptr<RunStore>>(opening);
  const std::optional<Error>& why = store.readOnly();
  std::string cause = why ? why->message() : "";
  found.expect(cause.find("permission denied") != std::string::npos, "read-only: '" + cause + "'");
  size_t read = 0;
  Status visited = store.visit(kEndpoint, [&](const StoredRun&) { ++read; });
  found.expect(visited && read == written,
               "read " + std::to_string(read) + " " + (visited ? "" : visited.error().message()));
  const std::string paths[] = {"/s/0.run"};
  for (const Status& write :
       {store.write(kEndpoint, someRuns("/u/", 1)), store.remove(kEndpoint, paths),
        store.forget(kEndpoint), store.checkpoint()}) {
    found.expect(!write && write.error().message() == cause,
                 "a write: " + (write ? std::string("done") : write.error().message()));
  }
  found.expect(static_cast<bool>(store.compactIfSparse()), "compacting a read-only store fails");
  opening = StoreFailure{StoreTrouble::kFailed, Error("closed")};
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(folder)) {
    after.push_back(entry.path().filename().string() + "=" + contents(entry.path()));
  }
  found.expect(after == before, "the folder's files changed");
  found.exit();
}

class RunStorePOSIXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 && ::access("/", W_OK) == 0) GTEST_SKIP() << "modes are not enforced";
    ASSERT_TRUE(platform::makePrivateFile(file_));
  }

  TempDir tmp_;
  fs::path folder_ = tmp_.dir("state");
  std::string file_ = (folder_ / "finished-runs.db").string();
};

TEST_F(RunStorePOSIXTest, AStoreThatCannotBeWrittenIsReadAndNeverWritten) {
  {
    StoreOpening opening = RunStore::open(file_);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RunStore>>(opening));
    ASSERT_TRUE(std::get<std::unique_ptr<RunStore>>(opening)->write(kEndpoint, someRuns("/s/", 5)));
  }
  ASSERT_FALSE(fs::exists(file_ + "-wal"));
  for (bool folderToo : {false, true}) {
    SCOPED_TRACE(folderToo ? "nor its folder" : "the file alone");
    EXPECT_EXIT(readsAndRefuses(folder_, folderToo, 5), ::testing::ExitedWithCode(0), "");
  }
}

// A razuviz killed with rows written in the -wal since the last checkpoint: a read-only opening
// reads the file's own, and those of the -wal, which it could read only by writing beside it, are
// sent again.
TEST_F(RunStorePOSIXTest, ARecordLeftInTheWALIsReadUpToItsCheckpoint) {
  StoreOpening opening = RunStore::open(file_);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RunStore>>(opening));
  RunStore& store = *std::get<std::unique_ptr<RunStore>>(opening);
  ASSERT_TRUE(store.write(kEndpoint, someRuns("/s/", 5)));
  ASSERT_TRUE(store.checkpoint());
  ASSERT_TRUE(store.write(kEndpoint, someRuns("/t/", 3)));
  fs::path killed = tmp_.dir("killed");
  fs::copy_file(file_, killed / "finished-runs.db");
  fs::copy_file(file_ + "-wal", killed / "finished-runs.db-wal");
  ASSERT_GT(fs::file_size(killed / "finished-runs.db-wal"), 0u);
  for (bool folderToo : {false, true}) {
    SCOPED_TRACE(folderToo ? "nor its folder" : "the file alone");
    EXPECT_EXIT(readsAndRefuses(killed, folderToo, 5), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
