#include "update_agent_win32.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "http_client.h"
#include "platform.h"
#include "platform_win32.h"
#include "publisher_win32.h"
#include "update_choice_win32.h"
#include "update_plan.h"
#include "update_schedule.h"
#include "update_source_http.h"
#include "update_wording.h"

namespace {

// What the updates folder remembers: the version last offered in a notice,
// and the version whose setup failed (not tried again by itself).
constexpr const wchar_t* kAnnouncedFile = L"announced";
constexpr const wchar_t* kFailedFile = L"failed";
// How often a check or setup that waits for the end of a pass looks again.
constexpr std::chrono::seconds kPassPoll{1};
constexpr DWORD kSetupPollMilliseconds = 500;

std::optional<std::string> readText(const std::wstring& path) {
  platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  char buffer[256];  // a version and a line feed
  DWORD got = 0;
  if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return {};
  return std::string(buffer, got);
}

Status writeText(const std::wstring& path, std::string_view text) {
  platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file ||
      !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
    return platform::lastSystemError("write " + platform::toUTF8(path));
  }
  return {};
}

void removeStaleDownloads(const std::wstring& folder) {
  std::vector<std::string> stale;
  std::string root = platform::toUTF8(folder);
  (void)platform::visitDir(root, [&stale](const platform::DirEntryView& entry) {
    if (!entry.isDir && isStaleDownload(entry.name, RAZUVIZ_VERSION)) {
      stale.emplace_back(entry.name);
    }
  });
  for (const std::string& name : stale) (void)platform::removeFile(root + "\\" + name);
}

// The setup, on its own: no window of ours, not in a job of ours, nothing
// of its folder held by the agent's working folder.
Status startSetup(const std::wstring& setup, const std::wstring& folder,
                  platform::UniqueHandle& process) {
  std::wstring line = L"\"" + setup + L"\" /S";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  for (DWORD flags : {DWORD{CREATE_BREAKAWAY_FROM_JOB}, DWORD{0}}) {
    if (CreateProcessW(setup.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                       folder.c_str(), &startup, &started)) {
      CloseHandle(started.hThread);
      process = platform::UniqueHandle(started.hProcess);
      return {};
    }
  }
  return platform::lastSystemError("start " + platform::toUTF8(setup));
}

}  // namespace

UpdateAgent::UpdateAgent(AgentLog& log, UpdateHooks hooks)
    : log_(log), hooks_(std::move(hooks)), folder_(updatesFolder()) {}

UpdateAgent::~UpdateAgent() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stop_.request();
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void UpdateAgent::start() {
  if (!folder_.empty()) {
    std::wstring marker = folder_ + L"\\" + platform::toWide(kPendingUpdateFile);
    if (std::optional<std::string> text = readText(marker)) {
      (void)platform::removeFile(platform::toUTF8(marker));
      if (std::optional<std::string> pending = pendingVersion(*text)) {
        PendingOutcome outcome = pendingOutcome(*pending, RAZUVIZ_VERSION);
        if (outcome.notice.warning) remember(kFailedFile, *pending);
        tellOutcome(outcome.logLine, outcome.notice);
      }
    }
    removeStaleDownloads(folder_);
  }
  thread_ = std::thread([this] { run(); });
}

void UpdateAgent::checkNow() {
  {
    std::lock_guard lock(mu_);
    asked_ = true;
  }
  wake_.notify_all();
}

void UpdateAgent::run() {
  UpdateSchedule schedule(std::chrono::steady_clock::now(), randomStartFraction());
  std::unique_lock lock(mu_);
  auto wakes = [this] { return stopping_ || asked_; };
  while (!stopping_) {
    wake_.wait_until(lock, schedule.next(), wakes);
    if (stopping_) break;
    bool byPlayer = asked_;
    if (!byPlayer && !schedule.due(std::chrono::steady_clock::now())) continue;
    if (hooks_.passRunning()) {
      // Due or asked for during a pass: after it, never competing with its uploads.
      wake_.wait_for(lock, kPassPoll, [this] { return stopping_; });
      continue;
    }
    lock.unlock();
    bool succeeded = check();
    lock.lock();
    asked_ = false;  // a click during the check is answered by it
    // A player's check that failed does not hasten the schedule's next.
    if (!byPlayer || succeeded) schedule.checked(std::chrono::steady_clock::now(), succeeded);
  }
}

bool UpdateAgent::check() {
  EnvLookup env = [](const std::string& name) { return platform::getEnv(name); };
  Result<UpdateSettings> settings = readUpdateSettings(env);
  if (!settings) {
    log_.event(checkFailedLine(settings.error()));
    return false;
  }
  HTTPClient client(env, updateLimits(*settings), &stop_);
  HTTPUpdateSource source(client);
  Result<UpdateFeed> feed = fetchVerifiedFeed(source, settings->feed, settings->key);
  if (!feed) {
    if (!stop_.requested()) log_.event(failureLine(feed.error()));
    return false;
  }
  return act(source, *settings, *feed);
}

bool UpdateAgent::act(UpdateSource& source, const UpdateSettings& settings,
                      const UpdateFeed& feed) {
  bool setupCopy = isSetupCopy();
  Result<std::optional<UpdateOffer>> offer =
      judgeFeed(feed, RAZUVIZ_VERSION, setupCopy ? InstallKind::setup : InstallKind::zip);
  if (!offer) {
    log_.event(refusedLine(settings.feed.text, offer.error().message()));
    return false;
  }
  if (!offer->has_value()) {
    log_.event(newestLine(RAZUVIZ_VERSION));
    return true;
  }
  const UpdateOffer& newer = **offer;
  log_.event(availableLine(newer.version));
  if (updateWay(setupCopy, installsUpdatesAutomatically()) == UpdateWay::kInstall) {
    return install(source, newer);
  }
  if (!remembers(kAnnouncedFile, newer.version)) {
    remember(kAnnouncedFile, newer.version);
    hooks_.tell(offerNotice(newer.version, newer.download.url, setupCopy));
  }
  return true;
}

bool UpdateAgent::install(UpdateSource& source, const UpdateOffer& offer) {
  // Told once; only a newer version is tried again by itself.
  if (remembers(kFailedFile, offer.version)) return true;
  if (folder_.empty()) {
    log_.event(
        notUpdatedLine(offer.version, "no folder for the download (LOCALAPPDATA is not set)"));
    return false;
  }
  std::wstring setup = folder_ + L"\\" + platform::toWide(setupFileName(offer.version));
  if (Status got = downloadVerified(source, offer.download, platform::toUTF8(setup)); !got) {
    if (!stop_.requested()) log_.event(failureLine(got.error()));
    return false;
  }
  if (Status same = checkSamePublisher(platform::modulePath(), setup); !same) {
    (void)platform::removeFile(platform::toUTF8(setup));
    log_.event(refusedLine(offer.download.url, same.error().message()));
    return false;
  }
  if (waitForQuietMoment()) runSetup(setup, offer.version);
  return true;
}

// Until no pass of razuviz runs; false when the agent stops first.
bool UpdateAgent::waitForQuietMoment() {
  std::unique_lock lock(mu_);
  while (!stopping_ && hooks_.passRunning()) {
    wake_.wait_for(lock, kPassPoll, [this] { return stopping_; });
  }
  return !stopping_;
}

// The setup stops this agent, replaces the files and starts the new agent,
// which finds the marker; a setup that fails while this agent still runs is
// told here.
void UpdateAgent::runSetup(const std::wstring& setup, const std::string& version) {
  std::wstring marker = folder_ + L"\\" + platform::toWide(kPendingUpdateFile);
  platform::UniqueHandle process;
  Status started = writeText(marker, version + "\n");
  if (started) {
    log_.event(installingLine(version, platform::toUTF8(setup)));
    started = startSetup(setup, folder_, process);
  }
  if (!started) {
    (void)platform::removeFile(platform::toUTF8(marker));
    remember(kFailedFile, version);
    std::string why = started.error().message();
    tellOutcome(notUpdatedLine(version, why), {notUpdatedTitle(version), why, true, false});
    return;
  }
  DWORD status = STILL_ACTIVE;
  while (!stop_.requested() &&
         WaitForSingleObject(process.get(), kSetupPollMilliseconds) == WAIT_TIMEOUT) {
  }
  if (stop_.requested() || !GetExitCodeProcess(process.get(), &status) || status == 0) return;
  (void)platform::removeFile(platform::toUTF8(marker));
  remember(kFailedFile, version);
  PendingOutcome outcome = setupFailedOutcome(version, status);
  tellOutcome(outcome.logLine, outcome.notice);
}

void UpdateAgent::remember(const wchar_t* file, const std::string& version) {
  if (!folder_.empty()) (void)writeText(folder_ + L"\\" + file, version + "\n");
}

bool UpdateAgent::remembers(const wchar_t* file, const std::string& version) {
  if (folder_.empty()) return false;
  std::optional<std::string> text = readText(folder_ + L"\\" + file);
  return text && pendingVersion(*text) == version;
}

void UpdateAgent::tellOutcome(const std::string& logLine, const AgentNotice& notice) {
  log_.event(logLine);
  hooks_.tell(notice);
}
