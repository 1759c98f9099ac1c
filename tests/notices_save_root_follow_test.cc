#include <gtest/gtest.h>

#include <set>
#include <string>

#include "error.h"
#include "output_lines.h"
#include "save_root_follow.h"

namespace {

// A time on the steady clock, this long after its start.
SaveRootFollow::Time at(Duration sinceStart) { return SaveRootFollow::Time{} + sinceStart; }

constexpr const char* kCard = "/media/card/steamapps/compatdata/1/pfx/Brindlemoor";
constexpr const char* kMain = "/home/zoe/.local/share/Steam/steamapps/compatdata/1/pfx/Brindlemoor";

std::string logged(const std::string& message) { return "2026/12/16 13:00:01 " + message + "\n"; }

const std::string kScanFailed = logged(scanFailedMessage(
    Error(std::string("reading ") + kCard + "/steam: open: no such file or directory")));

// Folders that come and go, and the search over them: the card's first, as the newer.
class Folders {
 public:
  Folders() : present_{kCard, kMain} {}
  SaveRootFollow follow(bool follows) {
    return SaveRootFollow(follows, {[this] { return search(); },
                                    [this](const std::string& f) { return present_.contains(f); }});
  }
  std::string search() const {
    if (present_.contains(kCard)) return kCard;
    return present_.contains(kMain) ? kMain : "/home/zoe/AppData/Roaming/Brindlemoor";
  }
  void remove(const std::string& folder) { present_.erase(folder); }
  void add(const std::string& folder) { present_.insert(folder); }

 private:
  std::set<std::string> present_;
};

TEST(NoticesSaveRootFollow, AFolderGoneIsFollowedToTheOneFoundNow) {
  Folders folders;
  SaveRootFollow follow = folders.follow(true);
  follow.started(at(Duration::zero()), false);
  EXPECT_FALSE(follow.wantsRestart(kScanFailed, at(kSecond))) << "the folder is there: not a move";
  folders.remove(kCard);
  EXPECT_FALSE(follow.wantsRestart(logged("watching /x every 1s"), at(kSecond))) << "no failure";
  EXPECT_FALSE(follow.wantsRestart(logged("upload for 76561198000000001: refused"), at(kSecond)));
  EXPECT_TRUE(follow.wantsRestart(kScanFailed, at(kSecond)));
  EXPECT_TRUE(follow.wantsRestart(logged(batchingFailedMessage("76561198000000001", Error("x"))),
                                  at(kSecond)));
  EXPECT_FALSE(folders.follow(false).wantsRestart(kScanFailed, at(kSecond))) << "-save-root given";
}

TEST(NoticesSaveRootFollow, NoNewStartWithoutAnotherFolderNorMoreThanOnceAMinute) {
  Folders folders;
  SaveRootFollow follow = folders.follow(true);
  follow.started(at(Duration::zero()), false);
  folders.remove(kCard);
  folders.remove(kMain);
  EXPECT_FALSE(follow.wantsRestart(kScanFailed, at(kSecond))) << "the search finds no folder there";
  folders.add(kMain);
  EXPECT_TRUE(follow.wantsRestart(kScanFailed, at(2 * kSecond)));
  follow.started(at(2 * kSecond), true);  // on the main library's folder
  EXPECT_FALSE(follow.wantsRestart(kScanFailed, at(3 * kSecond))) << "the main folder is there";
  // The card comes back, razuviz is not told (its folder is there); then both go and come.
  folders.add(kCard);
  folders.remove(kMain);
  EXPECT_FALSE(follow.wantsRestart(kScanFailed, at(30 * kSecond))) << "within a minute";
  EXPECT_TRUE(follow.wantsRestart(kScanFailed, at(62 * kSecond)));
}

}  // namespace
