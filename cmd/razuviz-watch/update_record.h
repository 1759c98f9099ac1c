// The file `update` in razuviz-watch's state folder: what the last check of
// the update feed found, which --status shows, and the version the desktop
// was told of, so that each version gets one notice. One "name value" line
// each:
//   checked 2027/01/03 14:21:22   the local time of the last check that read the feed
//   version 0.2.0                 the feed's version then
//   newer yes                     newer than the razuviz that checked ("no": the newest)
//   announced 0.2.0               the version a notice was shown for
// A line it does not know is skipped; a file without a check reads as none.
#pragma once

#include <string>
#include <string_view>

#include "update_check.h"

struct UpdateRecord {
  std::string checked;  // empty: no check has read the feed yet
  std::string version;
  bool newer = false;
  std::string announced;  // empty: no notice yet

  bool operator==(const UpdateRecord&) const = default;
};

std::string updateRecordText(const UpdateRecord& record);
UpdateRecord readUpdateRecord(std::string_view text);

// How razuviz-watch at `agentPath` was installed: from the package (the
// agent in a libexec/razuviz folder, /usr/libexec/razuviz/razuviz-watch),
// which the package manager updates, else from the tarball (install.sh puts
// it in ~/.local/lib/razuviz), which updates itself.
InstallKind installKindOf(std::string_view agentPath);

// The body of the notice "razuviz X is available": how to install it.
std::string availableBody(InstallKind kind);

// The value of --status's "update:" line; empty before any check. A version
// the record calls newer that is no longer newer than the running one
// (`newerThanRunning` false: it was installed since) is shown as the newest.
std::string updateStatusValue(const UpdateRecord& record, bool newerThanRunning, InstallKind kind);

// The record after a check at `checkedAt` (the local time, as --status shows
// it) that found `version`, newer or not.
UpdateRecord afterCheck(UpdateRecord before, std::string checkedAt, std::string version,
                        bool newer);

// Whether a check that found `record` should tell the desktop: a newer
// version that was not announced before.
bool shouldAnnounce(const UpdateRecord& record);
