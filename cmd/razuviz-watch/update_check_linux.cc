/*
 * Checks the update feed once and keeps the outcome in a small file of the state folder.
 * checkForUpdate fetches the verified feed and lets judged weigh it against the running version; a
 * failure in either becomes an outcome with a log line and `checked` false. keepOutcome goes by
 * that flag, so a failed check leaves the record on disk as it was.
 */
#include "update_check_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "file_tail_posix.h"
#include "format.h"
#include "http_client.h"
#include "platform.h"
#include "processes_linux.h"
#include "update_source_http.h"
#include "update_wording.h"

namespace {

// The record is a few lines; more is not ours.
constexpr size_t kMaxRecord = 4096;

std::string recordPath(const std::string& stateDir) { return stateDir + "/update"; }

CheckOutcome unchecked(std::string line) {
  CheckOutcome outcome;
  outcome.line = std::move(line);
  return outcome;
}

CheckOutcome judged(const UpdateSettings& settings, const UpdateFeed& feed, InstallKind kind) {
  // Two layers: no Result means the feed is refused, an empty optional inside a good one means
  // nothing newer is offered.
  Result<std::optional<UpdateOffer>> offer = judgeFeed(feed, runningVersion(), kind);
  if (!offer) return unchecked(refusedLine(settings.feed.text, offer.error().message()));
  if (!*offer) return {newestLine(feed.version), true, feed.version, std::nullopt};
  return {availableLine((*offer)->version), true, feed.version, std::move(*offer)};
}

}  // namespace

std::string_view runningVersion() { return RAZUVIZ_WATCH_VERSION; }

InstallKind ownInstallKind() { return installKindOf(ownProgram()); }

CheckOutcome checkForUpdate(const UpdateSettings& settings, InstallKind kind,
                            const StopSignal* stop) {
  HTTPClient client(platform::getEnv, updateLimits(settings), stop);
  HTTPUpdateSource source(client);
  Result<UpdateFeed> feed = fetchVerifiedFeed(source, settings.feed, settings.key);
  if (!feed) return unchecked(failureLine(feed.error()));
  return judged(settings, *feed, kind);
}

UpdateRecord readUpdateRecordFile(const std::string& stateDir) {
  return readUpdateRecord(readFileTail(recordPath(stateDir), kMaxRecord));
}

Status writeUpdateRecordFile(const std::string& stateDir, const UpdateRecord& record) {
  std::string path = recordPath(stateDir);
  // Written beside the record, so the rename stays within one folder and a reader meets the old
  // record or the new one, not a half-written one.
  std::string part = path + ".new";
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return platform::systemError("open", part, errno);
  std::string text = updateRecordText(record);
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Saved before close, which can change errno.
  int error = errno;
  // close can be the first to report a failed write; an earlier write error is kept over it.
  if (::close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  if (!written) {
    ::unlink(part.c_str());
    return platform::systemError("write", part, error);
  }
  return platform::renameFile(part, path);
}

UpdateRecord keepOutcome(const std::string& stateDir, const CheckOutcome& outcome) {
  if (stateDir.empty()) return {};  // RAZUVIZ_STATE_DIR set empty: nothing is kept
  UpdateRecord record = readUpdateRecordFile(stateDir);
  if (!outcome.checked) return record;
  record = afterCheck(record, localStamp(), outcome.version, outcome.offer.has_value());
  // A failed write is only reported: the caller still gets the new record, and UpdateWatch::finish
  // goes on with it.
  if (Status kept = writeUpdateRecordFile(stateDir, record); !kept) {
    platform::writeStderr(format("update: %s\n", kept.error().message()));
  }
  return record;
}

std::string localStamp() {
  std::tm local = platform::localTime();
  // The stamp takes 19 characters and its terminator, well within 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}
