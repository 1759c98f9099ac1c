// What the Windows agent does with the updates it finds, apart from Windows
// itself: the names of the files in its updates folder
// (%LOCALAPPDATA%\razuviz\updates), whether a newer version is installed or
// only offered, and what the agent started by an update's setup makes of the
// marker the agent before it left.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_state.h"

// The setup of `version` as downloaded: "razuviz-<version>-setup.exe".
std::string setupFileName(std::string_view version);
// The version of such a file's name (or of its ".part"); nullopt for another name.
std::optional<std::string> setupFileVersion(std::string_view fileName);
// A download the running version no longer needs: a setup of a version that is
// not newer than `running`, or its part file.
bool isStaleDownload(std::string_view fileName, std::string_view running);

// The marker of an update under way: the file "pending" in the updates
// folder, whose text is the version its setup installs.
inline constexpr std::string_view kPendingUpdateFile = "pending";
// The version a marker's text names; nullopt when it names none.
std::optional<std::string> pendingVersion(std::string_view markerText);

// What the agent that finds the marker at its start logs and tells, once.
struct PendingOutcome {
  std::string logLine;
  AgentNotice notice;
};
// Updated when the running version is the one named; otherwise the update
// did not happen, and the running one goes on.
PendingOutcome pendingOutcome(std::string_view pending, std::string_view running);
// The old agent saw its update's setup end with this status before it was stopped.
PendingOutcome setupFailedOutcome(std::string_view version, unsigned long exitStatus);

// A newer version is installed by the agent only from a copy the setup
// installed, with updates turned on; otherwise it is offered.
enum class UpdateWay { kInstall, kOffer };
UpdateWay updateWay(bool setupCopy, bool installAutomatically);

// The notice that offers a version: where to get it, and why it is not installed.
AgentNotice offerNotice(std::string_view version, std::string_view downloadURL, bool setupCopy);
