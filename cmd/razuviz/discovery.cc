#include "discovery.h"

#include <algorithm>

#include "ascii.h"
#include "format.h"
#include "platform.h"

namespace {

// In ascending byte order of names: std::string compares bytes as unsigned.
std::vector<platform::DirEntry> sortedEntries(platform::DirListing listing) {
  std::ranges::sort(listing.entries, {}, &platform::DirEntry::name);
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

bool isSteamID(std::string_view name) {
  return name.size() == 17 && std::ranges::all_of(name, isASCIIDigit);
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
    if (!entry.isDir || !isSteamID(entry.name)) continue;
    std::vector<std::string> runs = runFiles(joined(steamDir, entry.name));
    if (runs.empty()) continue;
    std::ranges::sort(runs);
    result.emplace(entry.name, std::move(runs));
  }
  return result;
}
