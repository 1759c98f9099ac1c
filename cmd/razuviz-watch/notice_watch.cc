#include "notice_watch.h"

#include <iterator>
#include <string>
#include <utility>

NoticeWatch::NoticeWatch(bool justInstalled, LocalSeconds now) : tray_(justInstalled) {
  tray_.razuvizStarted(now);
}

void NoticeWatch::see(std::string_view line) {
  output_.see(line);
  tray_.see(line);
}

void NoticeWatch::tick(LocalSeconds now) { tray_.tick(now); }

void NoticeWatch::ended(uint32_t exitStatus) {
  // The notices of the last lines first, then the one of the end.
  std::vector<TrayNotification> before = tray_.takeNotifications();
  notices_.insert(notices_.end(), std::make_move_iterator(before.begin()),
                  std::make_move_iterator(before.end()));
  ExitVerdict verdict = judgeExit(exitStatus, output_);
  tray_.razuvizEnded(verdict, output_.refusal());
  for (TrayNotification& notice : tray_.takeNotifications()) {
    if (verdict == ExitVerdict::kConfigurationFault && notice.warning) {
      // The icon's text names the Windows agent's way of fixing the options.
      notice.text = output_.refusal() + "\n" + std::string(kFixOptions);
    }
    notices_.push_back(std::move(notice));
  }
}

void NoticeWatch::restarted(LocalSeconds now) {
  output_ = OutputWatch();
  tray_.razuvizStarted(now);
}

std::vector<TrayNotification> NoticeWatch::takeNotices() {
  std::vector<TrayNotification> raised = tray_.takeNotifications();
  notices_.insert(notices_.end(), std::make_move_iterator(raised.begin()),
                  std::make_move_iterator(raised.end()));
  return std::exchange(notices_, {});
}

// Of the icon's notifications, the one good news; a withdrawal shows nothing.
bool isWorksNotice(const TrayNotification& notice) { return !notice.warning && !notice.withdrawal; }
