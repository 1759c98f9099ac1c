#include "driver.h"

#include <functional>
#include <optional>

#include "discovery.h"
#include "handoff.h"
#include "http_client.h"
#include "log.h"
#include "output_lines.h"
#include "platform.h"
#include "run_record.h"
#include "start_check.h"
#include "stop_signal.h"
#include "ticker.h"
#include "upload.h"

namespace {

// The pass itself; true when it had files to upload.
bool syncAll(const std::string& root, const std::string& nickname, SyncState& state) {
  Result<DiscoveryResult> found = state.pendingRuns(root);
  if (!found) {
    logMessage(scanFailedMessage(found.error()));
    return false;
  }
  if (found->empty()) {
    logMessage(noRunFilesMessage(root));
    return false;
  }
  bool uploading = false;
  for (const auto& [steamID, files] : *found) {
    if (files.empty()) continue;  // all finished
    uploading = true;
    state.syncSteamID(steamID, nickname, files);
  }
  return uploading;
}

// Every batch goes out to the one endpoint over the one client, whose pool keeps connections
// open from batch to batch and from pass to pass.
Uploader uploadingOver(HTTPClient& client, const Endpoint& endpoint) {
  return [&client, endpoint](const std::string& steamID, const std::string& nickname,
                             const std::vector<std::string>& files) {
    return uploadBatch(client, endpoint, steamID, nickname, files);
  };
}

// What razuviz writes for a refusal of its start: an option error plain, then the usage
// listing; the other refusals as log lines.
int refuse(const StartCheck& start) {
  if (start.usage.empty()) {
    logMessage(start.message);
  } else {
    platform::writeStderr(start.message + "\n" + start.usage);
  }
  return start.exitStatus;
}

// Watch mode: a pass at every tick; it returns when asked to stop (0), or at once when
// watching is impossible.
int watch(const StartCheck& start, const StopSignal& stop, const std::function<void()>& sync) {
  const Settings& settings = start.settings;
  // Logged before a refusal of the interval: the agents read the refusal after it.
  logMessage(watchingMessage(settings.saveRoot, settings.interval));
  if (start.outcome == StartCheck::Outcome::kRefused) return refuse(start);
  Ticker ticker(settings.interval, Ticker::Clock::now());
  while (ticker.wait(stop)) {
    sync();
    if (stop.requested()) break;
  }
  return 0;
}

// The endpoint as razuviz uses it: an agent hands the password of an endpoint that names its
// user through the environment, which only the process's owner can read, where anyone can read
// the arguments.
std::string endpointWithPassword(const std::string& endpoint) {
  std::optional<std::string> password = platform::getEnv(std::string(kPasswordVariable));
  if (!password || password->empty()) return endpoint;
  return withEndpointPassword(endpoint, *password);
}

// The passes, over one HTTP client and one sync state for the life of the process; the record
// closes as they go.
int syncUntilDone(const StartCheck& start, const StopSignal& stop) {
  const Settings& settings = start.settings;
  HTTPClient client(platform::getEnv, {}, &stop);
  // Parsed once and bound to the uploader; a malformed endpoint fails each batch, as an exchange
  // that failed would.
  const Endpoint endpoint = parseURL(endpointWithPassword(settings.endpoint));
  SyncState state(uploadingOver(client, endpoint), {}, &stop);
  // Only with the variable: without it nothing at all changes. A malformed endpoint sends
  // nothing, so it has nothing to record.
  if (std::optional<std::string> dir = platform::getEnv(std::string(kStateDirVariable));
      dir && !dir->empty() && endpoint) {
    state.startRecord(*dir, recordEndpoint(*endpoint), settings.saveRoot);
  }
  auto sync = [&] { runPass(settings.saveRoot, settings.nickname, state); };
  sync();
  if (!settings.watch || stop.requested()) return 0;
  return watch(start, stop, sync);
}

int runProgram(const std::vector<std::string>& args) {
  StartCheck start = checkStart(args);
  if (start.outcome == StartCheck::Outcome::kHelp) {
    platform::writeStderr(start.usage);
    return 0;
  }
  if (start.outcome == StartCheck::Outcome::kRefused && !start.afterFirstPass) {
    return refuse(start);
  }
  StopSignal stop;
  // Without the system's requests razuviz still runs; it then ends only when it is ended.
  if (Status listening = stop.listenToSystem(stopEventName(currentProcessID())); !listening) {
    logf("%v", listening.error());
  }
  int status = syncUntilDone(start, stop);
  if (!stop.requested()) return status;
  logMessage(stoppedMessage());
  return 0;
}

}  // namespace

void runPass(const std::string& root, const std::string& nickname, SyncState& state) {
  // An upload leaves the allocator holding the freed buffers of its bodies, replies and file
  // lists; give them back so that a watching process stays small while it sleeps. A pass that
  // only looked frees about what it took, and skips the walk over the heap.
  if (syncAll(root, nickname, state)) platform::releaseFreeMemory();
  state.endPass();
}

int runMain(const std::vector<std::string>& args) {
  int status = runProgram(args);
  // Started by a double-click, the window would close before its lines could be read.
  if (platform::isAloneOnConsole()) {
    platform::writeStderr("Press Enter to close this window.\n");
    platform::waitForEnter();
  }
  return status;
}
