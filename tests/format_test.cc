#include "format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatTest, Verbs) {
  Error boom("boom");
  EXPECT_EQ(format("%s took %s", "pass", "1m30s"), "pass took 1m30s");
  EXPECT_EQ(format("%d of %d", -3, 10ull), "-3 of 10");
  EXPECT_EQ(format("%v %v %v", "text", 7, boom), "text 7 boom");
  EXPECT_EQ(format("%q and %q", "", R"(C:\a "b")"), R"("" and "C:\\a \"b\"")");
  EXPECT_EQ(format("100%% of %d%%", 5), "100% of 5%");
  // An argument's own percent signs are not read as verbs.
  EXPECT_EQ(format("%s", "%d%%"), "%d%%");
  EXPECT_EQ(format("unexpected status %q for %s", "st\u00f6red\n", "/r/a.run"),
            "unexpected status \"st\u00f6red\\n\" for /r/a.run");
}

TEST(FormatTest, WordCountsPrintInByteOrder) {
  EXPECT_EQ(format("%v", WordCounts{}), "map[]");
  EXPECT_EQ(format("%v", WordCounts{{"stored", 3}, {"duplicate", 1}}), "map[duplicate:1 stored:3]");
  // Upper case sorts before lower case; words are not quoted.
  EXPECT_EQ(format("uploaded as %q: %v", "", WordCounts{{"stored", 2}, {"Stored", 1}, {"a b", 1}}),
            R"(uploaded as "": map[Stored:1 a b:1 stored:2])");
}

TEST(FormatTest, MissingArgumentIsMarked) {
  EXPECT_EQ(format("server said %d: %s", 500), "server said 500: %!s(MISSING)");
}

TEST(ErrorfTest, WrapKeepsTheCauseReachable) {
  Error open("open /save/steam: no such file or directory");
  Error reading = errorf("reading %s: %w", "/save/steam", open);
  Error scan = errorf("scan: %w", reading);

  EXPECT_EQ(scan.message(),
            "scan: reading /save/steam: open /save/steam: no such file or directory");
  ASSERT_NE(scan.cause(), nullptr);
  EXPECT_EQ(scan.cause()->message(), reading.message());
  ASSERT_NE(scan.cause()->cause(), nullptr);
  EXPECT_EQ(scan.cause()->cause()->message(), open.message());
  EXPECT_EQ(scan.cause()->cause()->cause(), nullptr);
}

TEST(ErrorfTest, OnlyWrapAttachesACause) {
  Error cause("boom");
  Error viaV = errorf("upload for %s: %v", "7656", cause);
  EXPECT_EQ(viaV.message(), "upload for 7656: boom");
  EXPECT_EQ(viaV.cause(), nullptr);
  EXPECT_EQ(errorf("server said %d: %s", 204, "").cause(), nullptr);

  Error first("first"), second("second");
  Error both = errorf("%w then %w", first, second);
  EXPECT_EQ(both.message(), "first then second");
  ASSERT_NE(both.cause(), nullptr);
  EXPECT_EQ(both.cause()->message(), "first");
}

}  // namespace
