#include "save_root_follow.h"

#include <utility>

#include "log.h"
#include "output_lines.h"

SaveRootFollow::SaveRootFollow(bool follows, Seams seams)
    : follows_(follows), seams_(std::move(seams)) {}

void SaveRootFollow::started(Time now, bool restart) {
  if (!follows_) return;
  root_ = seams_.findDefault();
  if (restart) restarted_ = now;
}

bool SaveRootFollow::wantsRestart(std::string_view line, Time now) {
  if (!follows_) return false;
  std::optional<std::string_view> message = logLineMessage(line);
  // A folder that is there but cannot be read is razuviz's to tell, not a move.
  if (!message || !isSaveFolderFailedMessage(*message) || seams_.isFolder(root_)) return false;
  if (restarted_ && now - *restarted_ < kRestartGap) return false;
  // razuviz's folder is gone: any the search finds now is another.
  return seams_.isFolder(seams_.findDefault());
}
