// Where the game keeps its data, and finding each account's run files.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "paths.h"

// An account folder's name: exactly 17 ASCII digits, nothing else.
struct SteamIDPattern {
  bool matches(std::string_view name) const;
};
inline constexpr SteamIDPattern steamIDPattern{};

// Steam ID -> the account's run-file paths, each list non-empty and sorted in
// ascending byte order of the whole path.
using DiscoveryResult = std::map<std::string, std::vector<std::string>>;

// The default save root from the environment: empty when the home directory
// is unknown; else $APPDATA/Brindlemoor; else <home>/AppData/Roaming/Brindlemoor.
std::string defaultSaveRoot();

// The same, with the environment and path style given (for tests).
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
std::string defaultSaveRootFrom(PathStyle style, const std::string& homeVariable,
                                const EnvLookup& getEnv);

// Lists <root>/steam and searches every account folder's profiles for run
// files. Only the listing of the steam folder can fail ("reading %s: %w").
Result<DiscoveryResult> discover(const std::string& root);

// Sorts paths in ascending unsigned byte order (shorter first on a common prefix).
void sortPaths(std::vector<std::string>& paths);
