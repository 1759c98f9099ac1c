// What the agents say of updates, in their logs and notices, so that
// razuvizw.exe and razuviz-watch say the same. Log lines begin "update: ".
#pragma once

#include <string>
#include <string_view>

#include "error.h"

// "update: razuviz <version> is the newest": checked, nothing newer.
std::string newestLine(std::string_view version);
// "update: razuviz <version> is available": newer, offered or about to be installed.
std::string availableLine(std::string_view version);
// "update: refused <url>: <reason>", the URL's password as ***.
std::string refusedLine(std::string_view url, std::string_view reason);
// "update: check failed: <error>": the feed could not be read.
std::string checkFailedLine(const Error& error);
// A failure of fetchVerifiedFeed or downloadVerified (update_check.h): a
// refusal's line ("update: refused <url>: <reason>") or checkFailedLine.
std::string failureLine(const Error& error);

// Windows: "update: installing razuviz <version> from <path>".
std::string installingLine(std::string_view version, std::string_view path);
// Windows, the new agent once: "update: razuviz was updated to <version>".
std::string updatedLine(std::string_view version);
// Windows, once: "update: razuviz could not be updated to <version>: <why>".
std::string notUpdatedLine(std::string_view version, std::string_view why);

// Notice titles. "razuviz was updated to <version>" (Windows, after an update).
std::string updatedTitle(std::string_view version);
// "razuviz <version> is available" (Linux; Windows with a zip copy or updates off).
std::string availableTitle(std::string_view version);
// "razuviz could not be updated to <version>" (Windows, once; the reason is the notice's text).
std::string notUpdatedTitle(std::string_view version);
