/*
 * Counts the run files that a full resend would upload, and words the question put to the player.
 * tallyRunFiles descends one folder level at a time through subfolders, and tallyHistory adds each
 * history folder to one shared tally. The texts are then built from that tally, whose
 * stoppedCounting flag turns both figures into lower bounds.
 */
#include "run_files.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "ascii.h"
#include "format.h"
#include "paths.h"
#include "platform.h"

namespace {

std::string under(const std::string& folder, std::string_view name) {
  return joinPath(platform::nativePathStyle(), {folder, name});
}

// The sub-folders of `folder` whose names `wanted` takes, links to folders followed.
std::vector<std::string> subfolders(const std::string& folder,
                                    const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> found;
  (void)platform::visitDir(folder, [&](const platform::DirEntryView& entry) {
    if (!wanted(entry.name)) return;
    std::string path = under(folder, entry.name);
    // The link's target is looked up only for names that `wanted` took, which spares a query for
    // the rest.
    if (entry.isDir || (entry.isLink && platform::isDirectory(path))) found.push_back(path);
  });
  return found;
}

bool isAccountName(std::string_view name) {
  return name.size() == 17 && std::ranges::all_of(name, isASCIIDigit);
}

void tallyHistory(const std::string& history, int64_t mostFiles, RunFilesTally& tally) {
  (void)platform::visitDir(history, [&](const platform::DirEntryView& entry) {
    // Once the limit has been passed, this also makes the visits to the remaining history folders
    // count nothing.
    if (!entry.name.ends_with(".run") || tally.stoppedCounting) return;
    // Checked before counting, so the flag needs one file beyond the limit: with mostFiles 3,
    // three files are an exact count and a fourth makes it "more than 3".
    if (tally.files == mostFiles) {
      tally.stoppedCounting = true;
      return;
    }
    ++tally.files;
    if (auto size = platform::fileSize(under(history, entry.name))) tally.bytes += *size;
  });
}

// The returned function keeps a view, not a copy, so `wanted` must outlive it; the callers here
// pass string literals.
auto named(std::string_view wanted) {
  return [wanted](std::string_view name) { return name == wanted; };
}

}  // namespace

RunFilesTally tallyRunFiles(const std::string& root, int64_t mostFiles) {
  RunFilesTally tally;
  auto isProfile = [](std::string_view name) { return name.starts_with("profile"); };
  for (const auto& account : subfolders(under(root, "steam"), isAccountName)) {
    for (const auto& profile : subfolders(account, isProfile)) {
      for (const auto& saves : subfolders(profile, named("saves"))) {
        for (const auto& history : subfolders(saves, named("history"))) {
          tallyHistory(history, mostFiles, tally);
        }
      }
    }
  }
  return tally;
}

std::string groupedCount(int64_t n) {
  std::string digits = std::to_string(n);
  std::string grouped;
  for (size_t at = 0; at < digits.size(); ++at) {
    // A comma goes in wherever a multiple of three digits is left: for "2004" at index 1, 4 - 1 =
    // 3, giving "2,004". Index 0 is excluded so that "200" gets no leading comma.
    if (at != 0 && (digits.size() - at) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[at]);
  }
  return grouped;
}

std::string shownSize(int64_t bytes) {
  if (bytes < 1000) return format("%d bytes", bytes);
  // Adding half a unit before the integer division rounds to the nearest: 1,499 bytes show as 1 KB
  // and 1,500 as 2 KB.
  if (bytes < 1'000'000) return format("%d KB", (bytes + 500) / 1000);
  if (bytes < 1'000'000'000) return format("%d MB", (bytes + 500'000) / 1'000'000);
  // Counted in tenths of a GB to keep one decimal without floating point: 1,250,000,000 bytes give
  // 13 tenths, shown as "1.3 GB".
  int64_t tenths = (bytes + 50'000'000) / 100'000'000;
  return format("%d.%d GB", tenths / 10, tenths % 10);
}

std::string sendAllAgainQuestion(const RunFilesTally& tally, std::string_view root) {
  if (tally.files == 0) return {};
  std::string runs = format("%s%s run%s (%s%s)", tally.stoppedCounting ? "more than " : "",
                            groupedCount(tally.files), tally.files == 1 ? "" : "s",
                            tally.stoppedCounting ? "more than " : "", shownSize(tally.bytes));
  return format(
      "Send all %s again?\n\n"
      "razuviz forgets which runs it has sent and uploads every run file under %s once more.\n\n"
      "To send only new runs, choose \"Upload now\" instead.",
      runs, root);
}

std::string sendAllAgainNothingText(std::string_view root) {
  return format("There are no run files under %s: there is nothing to send again.", root);
}
