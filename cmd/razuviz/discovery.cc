#include "discovery.h"

#include <algorithm>
#include <cstring>

#include "format.h"
#include "platform.h"

namespace {

// Unsigned byte order, the shorter text first on a common prefix.
bool byteLess(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return c < 0 || (c == 0 && a.size() < b.size());
}

std::vector<platform::DirEntry> sortedEntries(platform::DirListing listing) {
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const auto& a, const auto& b) { return byteLess(a.name, b.name); });
  return std::move(listing.entries);
}

std::string joined(std::string_view dir, std::string_view name) {
  return joinPath(platform::nativePathStyle(), {dir, name});
}

// The sub-folders of `dir` whose names pass `wanted`, links to folders followed. A folder that
// cannot be listed, or only partly, simply yields fewer matches.
template <typename Wanted>
std::vector<std::string> subfolders(const std::string& dir, Wanted wanted) {
  std::vector<std::string> found;
  for (const auto& entry : sortedEntries(platform::listDir(dir))) {
    if (!wanted(entry.name)) continue;
    std::string path = joined(dir, entry.name);
    if (entry.isDir || (entry.isLink && platform::isDirectory(path))) {
      found.push_back(std::move(path));
    }
  }
  return found;
}

// Every "<account>/profile*/saves/history/*.run", whatever kind of entry the last one is: the
// size query and the read report what is not a readable file.
std::vector<std::string> runFiles(const std::string& accountDir) {
  std::vector<std::string> runs;
  auto isProfile = [](std::string_view name) { return name.starts_with("profile"); };
  for (const auto& profile : subfolders(accountDir, isProfile)) {
    for (const auto& saves : subfolders(profile, [](std::string_view n) { return n == "saves"; })) {
      for (const auto& history :
           subfolders(saves, [](std::string_view n) { return n == "history"; })) {
        for (const auto& entry : sortedEntries(platform::listDir(history))) {
          if (std::string_view(entry.name).ends_with(".run")) {
            runs.push_back(joined(history, entry.name));
          }
        }
      }
    }
  }
  return runs;
}

}  // namespace

bool SteamIDPattern::matches(std::string_view name) const {
  return name.size() == 17 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string defaultSaveRoot() {
  return defaultSaveRootFrom(platform::nativePathStyle(), platform::homeVariable(),
                             platform::getEnv);
}

std::string defaultSaveRootFrom(PathStyle style, const std::string& homeVariable,
                                const EnvLookup& getEnv) {
  std::string home = getEnv(homeVariable).value_or("");
  // Without a home directory there is no default, whatever APPDATA says.
  if (home.empty()) return "";
  std::string appdata = getEnv("APPDATA").value_or("");
  if (!appdata.empty()) return joinPath(style, {appdata, "Brindlemoor"});
  return joinPath(style, {home, "AppData", "Roaming", "Brindlemoor"});
}

Result<DiscoveryResult> discover(const std::string& root) {
  std::string steamDir = joined(root, "steam");
  platform::DirListing listing = platform::listDir(steamDir);
  if (listing.error) return errorf("reading %s: %w", steamDir, *listing.error);

  DiscoveryResult result;
  for (const auto& entry : sortedEntries(std::move(listing))) {
    // A link to a folder is not an account folder.
    if (!entry.isDir || !steamIDPattern.matches(entry.name)) continue;
    std::vector<std::string> runs = runFiles(joined(steamDir, entry.name));
    if (runs.empty()) continue;
    sortPaths(runs);
    result.emplace(entry.name, std::move(runs));
  }
  return result;
}

void sortPaths(std::vector<std::string>& paths) { std::sort(paths.begin(), paths.end(), byteLess); }
