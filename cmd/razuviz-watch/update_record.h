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

struct UpdateRecord {
  std::string checked;  // empty: no check has read the feed yet
  std::string version;
  bool newer = false;
  std::string announced;  // empty: no notice yet

  bool operator==(const UpdateRecord&) const = default;
};

std::string updateRecordText(const UpdateRecord& record);
UpdateRecord readUpdateRecord(std::string_view text);

// How a player gets a newer version: an install from the tarball updates
// itself (razuviz-watch --update), one from the package through the package
// manager.
enum class UpdateRoute { kSelf, kPackageManager };

// The notice of a newer version: "razuviz X is available".
std::string availableTitle(std::string_view version);
// Its body: how to install it.
std::string availableBody(UpdateRoute route);

// The value of --status's "update:" line; empty before any check. A version
// the record calls newer that is no longer newer than the running one
// (`newerThanRunning` false: it was installed since) is shown as the newest.
std::string updateStatusValue(const UpdateRecord& record, bool newerThanRunning, UpdateRoute route);

// Whether a check that found `record` should tell the desktop: a newer
// version that was not announced before.
bool shouldAnnounce(const UpdateRecord& record);
