/*
 * Builds the update messages as strings and leaves writing or showing them to the caller. The log
 * lines carry the "update: " prefix, the notice titles do not. A failure goes through failureLine,
 * which chooses its wording by isRefusal.
 */
#include "update_wording.h"

#include "format.h"
#include "update_check.h"
#include "url.h"

std::string newestLine(std::string_view version) {
  return format("update: razuviz %s is the newest", version);
}

std::string availableLine(std::string_view version) {
  return format("update: razuviz %s is available", version);
}

std::string refusedLine(std::string_view url, std::string_view reason) {
  return format("update: refused %s: %s", redactPassword(url), reason);
}

std::string checkFailedLine(const Error& error) {
  return format("update: check failed: %s", error.message());
}

std::string failureLine(const Error& error) {
  // A refusal's message already reads "refused <url>: <reason>", so it takes the prefix alone;
  // checkFailedLine would report it as a feed that could not be read.
  if (isRefusal(error)) return format("update: %s", error.message());
  return checkFailedLine(error);
}

std::string installingLine(std::string_view version, std::string_view path) {
  return format("update: installing razuviz %s from %s", version, path);
}

std::string updatedLine(std::string_view version) {
  return format("update: razuviz was updated to %s", version);
}

std::string notUpdatedLine(std::string_view version, std::string_view why) {
  return format("update: razuviz could not be updated to %s: %s", version, why);
}

std::string updatedTitle(std::string_view version) {
  return format("razuviz was updated to %s", version);
}

std::string availableTitle(std::string_view version) {
  return format("razuviz %s is available", version);
}

std::string notUpdatedTitle(std::string_view version) {
  return format("razuviz could not be updated to %s", version);
}
