// razuviz-watch's check of the update feed: the signed feed read over HTTP,
// verified with the build's key and judged against this version, as
// update_check.h does it; the outcome kept in the state folder's file
// `update` (update_record.h), which --status reads.
#pragma once

#include <optional>
#include <string>

#include "http_client.h"
#include "stop_signal.h"
#include "update_check.h"
#include "update_record.h"
#include "update_settings.h"

// This razuviz-watch's version (a test build's with its "-testbuild").
std::string_view runningVersion();

// How this razuviz-watch was installed (installKindOf its own path).
InstallKind ownInstallKind();

struct CheckOutcome {
  std::string line;                  // the log line: newest, available, refused or check failed
  bool checked = false;              // the feed was read and judged: newer or the newest
  std::string version;               // the feed's, when checked
  std::optional<UpdateOffer> offer;  // newer
};

// One check with `settings`, its exchanges ended early by `stop`.
CheckOutcome checkForUpdate(const UpdateSettings& settings, InstallKind kind,
                            const StopSignal* stop);

// <state folder>/update read (no check when it is missing or cannot be read),
// and written whole (by a rename, for the user alone).
UpdateRecord readUpdateRecordFile(const std::string& stateDir);
Status writeUpdateRecordFile(const std::string& stateDir, const UpdateRecord& record);

// The record after a check's outcome, written when it read the feed; a check
// that failed leaves the last one's outcome.
UpdateRecord keepOutcome(const std::string& stateDir, const CheckOutcome& outcome);

// The local time now as the record and the log lines write it: "2027/01/03 14:21:22".
std::string localStamp();
