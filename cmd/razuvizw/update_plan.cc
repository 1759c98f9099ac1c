#include "update_plan.h"

#include "format.h"
#include "update_wording.h"
#include "versions.h"

namespace {

constexpr std::string_view kSetupPrefix = "razuviz-";
constexpr std::string_view kSetupSuffix = "-setup.exe";
constexpr std::string_view kPartSuffix = ".part";

}  // namespace

std::string setupFileName(std::string_view version) {
  return format("%s%s%s", kSetupPrefix, version, kSetupSuffix);
}

std::optional<std::string> setupFileVersion(std::string_view fileName) {
  if (fileName.ends_with(kPartSuffix)) fileName.remove_suffix(kPartSuffix.size());
  // The prefix and the suffix overlap in "razuviz-setup.exe": both must fit, one after the other.
  if (fileName.size() < kSetupPrefix.size() + kSetupSuffix.size() ||
      !fileName.starts_with(kSetupPrefix) || !fileName.ends_with(kSetupSuffix)) {
    return {};
  }
  fileName.remove_prefix(kSetupPrefix.size());
  fileName.remove_suffix(kSetupSuffix.size());
  // Only a version's name: a file the player put there stays.
  if (!compareVersions(fileName, fileName)) return {};
  return std::string(fileName);
}

bool isStaleDownload(std::string_view fileName, std::string_view running) {
  std::optional<std::string> version = setupFileVersion(fileName);
  if (!version) return false;
  std::optional<int> order = compareVersions(*version, running);
  return order && *order <= 0;
}

std::optional<std::string> pendingVersion(std::string_view markerText) {
  while (!markerText.empty() && (markerText.back() == '\n' || markerText.back() == '\r')) {
    markerText.remove_suffix(1);
  }
  if (!compareVersions(markerText, markerText)) return {};
  return std::string(markerText);
}

PendingOutcome pendingOutcome(std::string_view pending, std::string_view running) {
  if (compareVersions(pending, running) == 0) {
    // A notification's text must not be empty: an empty one takes the balloon down.
    return {updatedLine(pending),
            {updatedTitle(pending), "It uploads your runs as before.", false, false}};
  }
  std::string why = format("its setup did not install it; razuviz %s runs on", running);
  return {notUpdatedLine(pending, why), {notUpdatedTitle(pending), why, true, false}};
}

PendingOutcome setupFailedOutcome(std::string_view version, unsigned long exitStatus) {
  std::string why =
      format("its setup ended with status %d; this version runs on and uploads", exitStatus);
  return {notUpdatedLine(version, why), {notUpdatedTitle(version), why, true, false}};
}

UpdateWay updateWay(bool setupCopy, bool installAutomatically) {
  return setupCopy && installAutomatically ? UpdateWay::kInstall : UpdateWay::kOffer;
}

AgentNotice offerNotice(std::string_view version, std::string_view downloadURL, bool setupCopy) {
  std::string text =
      setupCopy ? format(
                      "Updates are not installed automatically (the icon's menu "
                      "turns that on). Its setup: %s",
                      downloadURL)
                : format("This copy was not installed by the setup. Get it: %s", downloadURL);
  return {availableTitle(version), text, false, false};
}
