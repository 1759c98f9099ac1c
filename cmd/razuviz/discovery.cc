#include "discovery.h"

#include <algorithm>
#include <cstring>

#include "ascii.h"
#include "format.h"
#include "paths.h"
#include "platform.h"

namespace {

std::string joined(std::string_view dir, std::string_view name) {
  return joinPath(platform::nativePathStyle(), {dir, name});
}

// A listed name under a clean folder that does not end in a separator. A listed name is never
// empty, "." or "..", and holds no separator, so the joined path needs no cleaning.
std::string under(std::string_view dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path.append(dir).push_back(separatorOf(platform::nativePathStyle()));
  path.append(name);
  return path;
}

// The sub-folders of `dir` whose names pass `wanted`, links to folders followed, in no
// particular order. A folder that cannot be listed, or only partly, simply yields fewer matches.
template <typename Wanted>
std::vector<std::string> subfolders(const std::string& dir, Wanted wanted) {
  std::vector<std::string> found;
  (void)platform::visitDir(dir, [&](const platform::DirEntryView& entry) {
    if (!wanted(entry.name)) return;
    std::string path = under(dir, entry.name);
    if (entry.isDir || (entry.isLink && platform::isDirectory(path))) {
      found.push_back(std::move(path));
    }
  });
  return found;
}

// An account's run files still to upload, and whether it has any run file at all.
struct AccountRuns {
  std::vector<std::string> unfinished;
  bool anyRun = false;
};

// Every "<account>/profile*/saves/history/*.run", whatever kind of entry the last one is (the
// size query and the read report what is not a readable file), unless already finished. A
// finished name is looked up in its folder's set, without building its path.
AccountRuns accountRuns(const std::string& accountDir, const FinishedLookup& finishedIn) {
  AccountRuns runs;
  auto isProfile = [](std::string_view name) { return name.starts_with("profile"); };
  for (const auto& profile : subfolders(accountDir, isProfile)) {
    for (const auto& saves : subfolders(profile, [](std::string_view n) { return n == "saves"; })) {
      for (const auto& history :
           subfolders(saves, [](std::string_view n) { return n == "history"; })) {
        const NameSet* finished = finishedIn(history);
        (void)platform::visitDir(history, [&](const platform::DirEntryView& entry) {
          if (!entry.name.ends_with(".run")) return;
          runs.anyRun = true;
          if (finished && finished->contains(entry.name)) return;
          runs.unfinished.push_back(under(history, entry.name));
        });
      }
    }
  }
  return runs;
}

}  // namespace

bool isSteamID(std::string_view name) {
  return name.size() == 17 && std::ranges::all_of(name, isASCIIDigit);
}

// No separator of either kind where Windows reads both, and no ':' there, which would name a
// stream of another file; no NUL anywhere.
RunPathShape::RunPathShape(const std::string& root)
    : steamDir_(joined(root, "steam")),
      forbidden_(platform::nativePathStyle() == PathStyle::kWindows ? std::string_view("/:\0", 3)
                                                                    : std::string_view("\0", 1)) {}

bool RunPathShape::fits(std::string_view path) const {
  size_t nameAt = path.rfind(separatorOf(platform::nativePathStyle()));
  if (nameAt == std::string_view::npos) return false;
  return fitsFolder(path.substr(0, nameAt + 1)) && fitsName(path.substr(nameAt + 1));
}

// Each part is one listed name: "<Steam ID>/profile*/saves/history/" under the steam folder.
bool RunPathShape::fitsFolder(std::string_view folder) const {
  const char separator = separatorOf(platform::nativePathStyle());
  if (!folder.starts_with(steamDir_) || folder.size() <= steamDir_.size() + 1 ||
      folder[steamDir_.size()] != separator) {
    return false;
  }
  std::string_view rest = folder.substr(steamDir_.size() + 1);
  std::string_view parts[4];
  for (std::string_view& part : parts) {
    size_t end = rest.find(separator);
    if (end == std::string_view::npos) return false;  // too few parts
    part = rest.substr(0, end);
    if (part.empty() || part.find_first_of(forbidden_) != std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
  return rest.empty() && isSteamID(parts[0]) && parts[1].starts_with("profile") &&
         parts[2] == "saves" && parts[3] == "history";
}

// One pass over the name's bytes: a record's rows are checked by the hundred thousand.
bool RunPathShape::fitsName(std::string_view name) const {
  if (!name.ends_with(".run")) return false;
  if (platform::nativePathStyle() == PathStyle::kWindows) {
    return std::ranges::none_of(
        name, [](char c) { return c == '\\' || c == '/' || c == ':' || c == '\0'; });
  }
  return std::memchr(name.data(), '/', name.size()) == nullptr &&
         std::memchr(name.data(), '\0', name.size()) == nullptr;
}

Result<DiscoveryResult> discover(const std::string& root, const FinishedLookup& finishedIn) {
  std::string steamDir = joined(root, "steam");
  std::vector<std::string> accounts;
  Status listed = platform::visitDir(steamDir, [&](const platform::DirEntryView& entry) {
    // A link to a folder is not an account folder.
    if (entry.isDir && isSteamID(entry.name)) accounts.emplace_back(entry.name);
  });
  if (!listed) return errorf("reading %s: %w", steamDir, listed.error());

  DiscoveryResult result;
  for (const std::string& account : accounts) {
    AccountRuns runs = accountRuns(under(steamDir, account), finishedIn);
    if (!runs.anyRun) continue;
    // Only the files left to upload need an order: the listings come in the system's.
    std::ranges::sort(runs.unfinished);
    result.emplace(account, std::move(runs.unfinished));
  }
  return result;
}
