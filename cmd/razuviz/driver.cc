#include "driver.h"

#include "discovery.h"
#include "duration.h"
#include "format.h"
#include "log.h"
#include "options.h"
#include "platform.h"
#include "save_root.h"
#include "ticker.h"

#ifndef RAZUVIZ_DEFAULT_ENDPOINT
#define RAZUVIZ_DEFAULT_ENDPOINT "https://scores.brindlemoor.invalid/api/upload"
#endif

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNoSaveRoot = 1;

}  // namespace

namespace {

// The pass itself; true when it had files to upload.
bool syncAll(const std::string& root, const std::string& endpoint, const std::string& nickname,
             SyncState& state) {
  Result<DiscoveryResult> found = discover(root, state.book);
  if (!found) {
    logf("scan: %v", found.error());
    return false;
  }
  if (found->empty()) {
    logf("no run files under %s", root);
    return false;
  }
  bool uploading = false;
  for (const auto& [steamID, files] : *found) {
    if (files.empty()) continue;  // all finished
    uploading = true;
    state.syncSteamID(endpoint, steamID, nickname, files);
  }
  return uploading;
}

}  // namespace

void runPass(const std::string& root, const std::string& endpoint, const std::string& nickname,
             SyncState& state) {
  // An upload leaves the allocator holding the freed buffers of its bodies, replies and file
  // lists; give them back so that a watching process stays small while it sleeps. A pass that
  // only looked frees about what it took, and skips the walk over the heap.
  if (syncAll(root, endpoint, nickname, state)) platform::releaseFreeMemory();
}

int runMain(const std::vector<std::string>& args) {
  std::string endpoint, nickname, root;
  bool watch = false;
  Duration interval = 0;

  OptionSet options(args.empty() ? std::string("razuviz") : args.front());
  options.addText("endpoint", &endpoint, RAZUVIZ_DEFAULT_ENDPOINT, "upload endpoint");
  options.addText("nickname", &nickname, "", "nickname to claim on first upload");
  options.addText("save-root", &root, defaultSaveRoot(), "Brindlemoor data directory");
  options.addBool("watch", &watch, false, "keep running and upload new runs as they appear");
  options.addDuration("interval", &interval, 60 * kSecond, "poll interval when watching");

  std::string output;
  std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  switch (options.parse(rest, &output)) {
    case OptionSet::Outcome::kHelp:
      platform::writeStderr(output);
      return 0;
    case OptionSet::Outcome::kFailed:
      platform::writeStderr(output);
      return kExitUsage;
    case OptionSet::Outcome::kParsed:
      break;
  }

  if (root.empty()) {
    logf("could not determine the save directory; pass -save-root");
    return kExitNoSaveRoot;
  }

  SyncState state;
  auto sync = [&] { runPass(root, endpoint, nickname, state); };

  sync();
  if (!watch) return 0;

  logf("watching %s every %s", root, formatDuration(interval));
  if (interval <= 0) {
    // A timer with such an interval would never tick; say so rather than hang.
    logf("cannot watch with interval %s: it must be positive", formatDuration(interval));
    return kExitUsage;
  }
  Ticker ticker(interval, Ticker::Clock::now());
  for (;;) {
    ticker.wait();
    sync();
  }
}
