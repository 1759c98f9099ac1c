#include "cleaned_folder.h"

#include "format.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

char folded(char c) {
  if (isSeparator(c)) return '\\';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view withoutTrailingSeparators(std::string_view path) {
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  return path;
}

}  // namespace

bool isInsideFolder(std::string_view path, std::string_view folder) {
  folder = withoutTrailingSeparators(folder);
  path = withoutTrailingSeparators(path);
  if (folder.empty() || path.size() < folder.size()) return false;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folded(path[i]) != folded(folder[i])) return false;
  }
  return path.size() == folder.size() || isSeparator(path[folder.size()]);
}

CleanedBy cleanedBy(std::string_view agentPath, std::string_view temporaryFolder,
                    std::string_view downloads) {
  if (isInsideFolder(agentPath, temporaryFolder)) return CleanedBy::kTemporaryFolder;
  if (isInsideFolder(agentPath, downloads)) return CleanedBy::kDownloads;
  return CleanedBy::kNothing;
}

std::string cleanedFolderText(CleanedBy kind, std::string_view agentFolder,
                              std::string_view cleaned) {
  constexpr std::string_view kInstead =
      "Take razuviz's setup, or unpack the zip into a folder of your own (not Downloads) and "
      "start razuvizw.exe from there.";
  switch (kind) {
    case CleanedBy::kNothing:
      break;
    case CleanedBy::kTemporaryFolder:
      return format(
          "razuviz was not set to start at log-on, and nothing was changed: razuvizw.exe runs "
          "from %s, inside the temporary folder %s, which Windows empties (a zip opened in "
          "Explorer without extracting it is unpacked there), and log-on would then start "
          "nothing.\n\n%s Started without -install, razuvizw.exe still runs for this session.",
          agentFolder, cleaned, kInstead);
    case CleanedBy::kDownloads:
      return format(
          "razuvizw.exe runs from %s, inside your Downloads folder %s, which Windows' Storage "
          "Sense may empty: log-on would then start nothing.\n\n%s",
          agentFolder, cleaned, kInstead);
  }
  return {};
}
