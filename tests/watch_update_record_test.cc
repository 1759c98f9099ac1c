/*
 * Checks how the result of an update check is stored as text, read back, and turned into a status
 * line and a decision to announce. A record holds the time of the check, the version found,
 * whether it was newer, and the version last announced. The first three stand or fall together
 * when read, while the announced version survives both a broken file and a later check. The
 * install kind, worked out from the program's path, chooses the advice on how to update.
 */
#include <gtest/gtest.h>

#include <string>

#include "update_record.h"

namespace {

const UpdateRecord kAvailable{"2027/01/03 14:21:22", "0.2.0", true, ""};
const UpdateRecord kNewest{"2027/01/03 14:21:22", "0.1.0", false, ""};

TEST(UpdateRecord, ReadsBackWhatItWrites) {
  // The empty record is included, so having no check yet must also survive being written and read.
  for (const UpdateRecord& record : {kAvailable, kNewest, UpdateRecord{}}) {
    EXPECT_EQ(readUpdateRecord(updateRecordText(record)), record) << updateRecordText(record);
  }
  UpdateRecord announced = kAvailable;
  announced.announced = "0.2.0";
  EXPECT_EQ(updateRecordText(announced),
            "checked 2027/01/03 14:21:22\nversion 0.2.0\nnewer yes\nannounced 0.2.0\n");
  EXPECT_EQ(readUpdateRecord(updateRecordText(announced)), announced);
}

// A check counts only with a time, a version and a "newer" of yes or no; lacking one, all three
// read as empty. Keys must match whole, so "checkedX" is skipped, as is the unknown "later". The
// announced version is kept by itself, even when its line has no final newline.
TEST(UpdateRecord, ABrokenFileReadsAsNoCheckAndKeepsWhatWasAnnounced) {
  struct {
    std::string text;
    UpdateRecord read;
  } cases[] = {
      {"", {}},
      {"version 0.2.0\nnewer yes\n", {}},
      {"checked 2027/01/03 14:21:22\nnewer yes\n", {}},
      {"checked 2027/01/03 14:21:22\nversion 0.2.0\nannounced 0.2.0", {"", "", false, "0.2.0"}},
      {"checked 2027/01/03 14:21:22\r\nversion\nnewer yes\n", {}},
      {"checked 2027/01/03 14:21:22\nversion 0.2.0\nnewer yes\nlater 1\n\n", kAvailable},
      {"checkedX 1\nchecked 2027/01/03 14:21:22\nversion 0.1.0\nnewer no\n", kNewest},
      {"checked 2027/01/03 14:21:22\nversion 0.1.0\nnewer maybe\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(readUpdateRecord(c.text), c.read) << c.text;
}

TEST(UpdateRecord, StatusSaysWhatTheLastCheckFoundAndHowToInstallIt) {
  constexpr InstallKind kSelf = InstallKind::tarball;
  constexpr InstallKind kPackageManager = InstallKind::deb;
  // With no check recorded the status is empty, even though the second argument says newer.
  EXPECT_EQ(updateStatusValue({}, true, kSelf), "");
  EXPECT_EQ(updateStatusValue(kAvailable, true, kSelf),
            "razuviz 0.2.0 is available (razuviz-watch --update)");
  EXPECT_EQ(updateStatusValue(kAvailable, true, kPackageManager),
            "razuviz 0.2.0 is available (your package manager installs it)");
  EXPECT_EQ(updateStatusValue(kNewest, false, kSelf),
            "razuviz 0.1.0 is the newest, checked 2027/01/03 14:21:22");
  // Installed since that check: no longer news.
  EXPECT_EQ(updateStatusValue(kAvailable, false, kSelf),
            "razuviz 0.2.0 is the newest, checked 2027/01/03 14:21:22");
}

TEST(UpdateRecord, EachNewerVersionIsAnnouncedOnce) {
  // Announcing needs a newer version that differs from the announced one: 0.2.0 goes quiet once
  // announced, and 0.3.0 is news again.
  UpdateRecord record = kAvailable;
  EXPECT_TRUE(shouldAnnounce(record));
  record.announced = "0.2.0";
  EXPECT_FALSE(shouldAnnounce(record));
  record.version = "0.3.0";
  EXPECT_TRUE(shouldAnnounce(record));
  EXPECT_FALSE(shouldAnnounce(kNewest));
  // A later check keeps what was announced.
  record = afterCheck(record, "2027/01/04 09:00:00", "0.3.0", true);
  EXPECT_EQ(record, (UpdateRecord{"2027/01/04 09:00:00", "0.3.0", true, "0.2.0"}));
  EXPECT_TRUE(shouldAnnounce(record));
  EXPECT_FALSE(shouldAnnounce(afterCheck(record, "2027/01/04 09:00:00", "0.2.0", false)));
  EXPECT_EQ(availableBody(InstallKind::tarball), "razuviz-watch --update installs it");
  EXPECT_EQ(availableBody(InstallKind::deb), "your package manager installs it");
}

TEST(UpdateRecord, ThePackagesAgentIsUpdatedByThePackageManager) {
  // The same libexec folder counts as a package under /usr and /usr/local. The last path contains
  // that folder too, but sits in a home directory and has a longer file name, so it is a tarball.
  struct {
    std::string path;
    InstallKind kind;
  } cases[] = {
      {"/usr/libexec/razuviz/razuviz-watch", InstallKind::deb},
      {"/usr/local/libexec/razuviz/razuviz-watch", InstallKind::deb},
      {"/home/zoe/.local/lib/razuviz/razuviz-watch", InstallKind::tarball},
      {"/home/zoe/Downloads/razuviz-0.1.0-linux-x86_64/razuviz-watch", InstallKind::tarball},
      {"/home/zoe/libexec/razuviz/razuviz-watch-old", InstallKind::tarball},
  };
  for (const auto& c : cases) EXPECT_EQ(installKindOf(c.path), c.kind) << c.path;
}

}  // namespace
