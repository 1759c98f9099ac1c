// The line that begins every agent log file: what runs, and of which version,
// "agent: razuvizw.exe <version> runs <razuviz.exe's command line>". The next
// agent reads the last one to see that it replaced another version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string bannerMessage(std::string_view version, std::string_view shownCommandLine);

// The version named by the last banner in a log's text; nullopt without one.
std::optional<std::string> lastBannerVersion(std::string_view logText);

// "agent: upgraded from razuviz <previous> to <current>" when current is the
// newer (compareVersions), "agent: changed from razuviz
// <previous> to <current>" when it is not (older, or not such a version);
// nullopt when the two are the same or no previous version is known.
std::optional<std::string> upgradeMessage(const std::optional<std::string>& previous,
                                          std::string_view current);
