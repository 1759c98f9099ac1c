#include "save_root.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "ascii.h"
#include "key_values.h"
#include "platform.h"

namespace {

constexpr std::string_view kGameFolder = "Brindlemoor";

// The install folders of native Steam (the first is usually a link to the second) and of
// Flatpak's, relative to the home.
constexpr std::string_view kSteamRoots[] = {
    ".steam/steam",
    ".local/share/Steam",
    ".var/app/com.valvesoftware.Steam/.local/share/Steam",
};

// The Proton and Wine search looks at POSIX paths only.
std::string joined(std::initializer_list<std::string_view> parts) {
  return joinPath(PathStyle::kPOSIX, parts);
}

// The variable's value; empty when it is unset.
std::string valueOrEmpty(const EnvLookup& getEnv, const std::string& name) {
  return getEnv(name).value_or("");
}

// A library path as Steam writes it: absolute; a NUL byte would cut it short in the system calls.
bool isLibraryPath(const std::string& path) {
  return path.starts_with('/') && path.find('\0') == std::string::npos;
}

// The libraries a root's libraryfolders.vdf lists, in order: entries with a numeric key whose
// value is the path (the old form) or a block holding "path" (the current one).
std::vector<std::string> listedLibraries(const std::string& root) {
  Result<KeyValue> file = readKeyValuesFile(joined({root, "steamapps", "libraryfolders.vdf"}));
  // A list that cannot be read only means fewer places to look.
  if (!file) return {};
  const KeyValue* folders = file->find("libraryfolders");
  if (!folders || !folders->isBlock) return {};
  std::vector<std::string> paths;
  for (const KeyValue& entry : folders->entries) {
    if (entry.key.empty() || !std::ranges::all_of(entry.key, isASCIIDigit)) continue;
    const KeyValue* path = entry.isBlock ? entry.find("path") : &entry;
    if (path && !path->isBlock && isLibraryPath(path->value)) paths.push_back(path->value);
  }
  return paths;
}

// Folders by their real paths, in the order first visited, each once however it is reached.
class VisitedFolders {
 public:
  // The folder's real path when it is a folder not visited before; nullopt otherwise.
  std::optional<std::string> visit(const std::string& path) {
    Result<std::string> real = platform::realPath(path);
    if (!real || !platform::isDirectory(*real) || std::ranges::find(seen_, *real) != seen_.end()) {
      return std::nullopt;
    }
    seen_.push_back(*real);
    return *real;
  }

  std::vector<std::string> takeAll() && { return std::move(seen_); }

 private:
  std::vector<std::string> seen_;
};

// The names in a folder in ascending byte order; a folder that cannot be listed has none.
std::vector<std::string> sortedNames(const std::string& dir) {
  std::vector<std::string> names;
  (void)platform::visitDir(
      dir, [&](const platform::DirEntryView& entry) { names.emplace_back(entry.name); });
  std::ranges::sort(names);
  return names;
}

// The game's folder in the first Wine prefix that has it, for the user's folder of that prefix.
std::string wineSaveRoot(const std::string& home, const EnvLookup& getEnv) {
  std::string user = valueOrEmpty(getEnv, "USER");
  if (user.empty()) user = valueOrEmpty(getEnv, "LOGNAME");
  // Without the user's name there is no telling which folder under "users" is the player's.
  if (user.empty()) return "";
  for (const std::string& prefix : {valueOrEmpty(getEnv, "WINEPREFIX"), joined({home, ".wine"})}) {
    if (prefix.empty()) continue;
    std::string folder =
        joined({prefix, "drive_c", "users", user, "AppData", "Roaming", kGameFolder});
    if (platform::isDirectory(folder)) return folder;
  }
  return "";
}

}  // namespace

std::string defaultSaveRoot() {
  return defaultSaveRootFrom(platform::nativePathStyle(), platform::homeVariable(),
                             platform::getEnv);
}

std::string defaultSaveRootFrom(PathStyle style, const std::string& homeVariable,
                                const EnvLookup& getEnv) {
  std::string home = valueOrEmpty(getEnv, homeVariable);
  // Without a home directory there is no default, whatever APPDATA says.
  if (home.empty()) return "";
  std::string appdata = valueOrEmpty(getEnv, "APPDATA");
  if (!appdata.empty()) return joinPath(style, {appdata, kGameFolder});
  if (style == PathStyle::kPOSIX) {
    std::string found = newestProtonSaveRoot(steamLibraries(home));
    if (found.empty()) found = wineSaveRoot(home, getEnv);
    if (!found.empty()) return found;
  }
  return joinPath(style, {home, "AppData", "Roaming", kGameFolder});
}

std::vector<std::string> steamLibraries(const std::string& home) {
  VisitedFolders libraries;
  VisitedFolders roots;  // each root's list is read once, however it is reached
  for (std::string_view root : kSteamRoots) {
    std::optional<std::string> real = roots.visit(joined({home, root}));
    if (!real) continue;
    libraries.visit(*real);
    for (const std::string& listed : listedLibraries(*real)) libraries.visit(listed);
  }
  return std::move(libraries).takeAll();
}

std::string newestProtonSaveRoot(const std::vector<std::string>& libraries) {
  std::string newest;
  platform::WallTime newestChange = platform::WallTime::min();
  for (const std::string& library : libraries) {
    std::string compatdata = joined({library, "steamapps", "compatdata"});
    for (const std::string& prefix : sortedNames(compatdata)) {
      std::string folder = joined({compatdata, prefix, "pfx", "drive_c", "users", "steamuser",
                                   "AppData", "Roaming", kGameFolder});
      if (!platform::isDirectory(folder)) continue;
      Result<platform::WallTime> changed = platform::modificationTime(joined({folder, "steam"}));
      platform::WallTime change = changed ? *changed : platform::WallTime::min();
      if (newest.empty() || change > newestChange) {
        newest = std::move(folder);
        newestChange = change;
      }
    }
  }
  return newest;
}
