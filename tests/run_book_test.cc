#include "run_book.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_set.h"
#include "support/run_book_counts.h"

namespace {

// Every name in one chain of probes: look-ups must still tell names apart by their bytes alone.
size_t sameHash(std::string_view) { return 7; }

TEST(NameSetTest, CollidingNamesStayApart) {
  for (NameSet::Hash hash : {NameSet::Hash(NameSet::defaultHash), NameSet::Hash(sameHash)}) {
    NameSet set(hash);
    // Prefixes and extensions of one another, the empty name, non-ASCII bytes.
    const std::vector<std::string> names = {"a.run", "a.ru",  "a.run.run",
                                            "",      "b.run", "\xc3\xa9.run"};
    for (const std::string& name : names) EXPECT_TRUE(set.insert(name)) << name;
    for (const std::string& name : names) {
      EXPECT_FALSE(set.insert(name)) << "added twice: " << name;
      EXPECT_TRUE(set.contains(name)) << name;
    }
    for (const char* missing : {"a", "a.r", "a.runx", "a.run.ru", "b.run\n", "A.RUN", "\xc3"}) {
      EXPECT_FALSE(set.contains(missing)) << missing;
    }
    EXPECT_EQ(set.size(), names.size());
  }
}

TEST(NameSetTest, GrowsPastManyCollisions) {
  NameSet colliding(sameHash), spread;
  for (int i = 0; i < 3000; ++i) {
    std::string name = "run-" + std::to_string(i) + ".run";
    ASSERT_TRUE(colliding.insert(name));
    ASSERT_TRUE(spread.insert(name));
  }
  for (int i = 0; i < 3000; ++i) {
    std::string name = "run-" + std::to_string(i) + ".run";
    ASSERT_TRUE(colliding.contains(name)) << name;
    ASSERT_TRUE(spread.contains(name)) << name;
  }
  EXPECT_FALSE(spread.contains("run-3000.run"));
  EXPECT_FALSE(colliding.contains("run-3000.run"));
  EXPECT_EQ(spread.size(), 3000u);
}

TEST(NameSetTest, NameWithNULIsRefused) {
  NameSet set;
  EXPECT_FALSE(set.insert(std::string_view("a\0b", 3)));
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.contains("a"));
}

TEST(NameSetTest, ErasedNamesLeaveTheOthersFound) {
  // One chain of probes, and spread names: a name moved back into a hole must still be found.
  for (NameSet::Hash hash : {NameSet::Hash(NameSet::defaultHash), NameSet::Hash(sameHash)}) {
    NameSet set(hash);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(set.insert("run-" + std::to_string(i) + ".run"));
    for (int i = 0; i < 300; i += 3) EXPECT_TRUE(set.erase("run-" + std::to_string(i) + ".run"));
    EXPECT_FALSE(set.erase("run-0.run")) << "erased twice";
    EXPECT_FALSE(set.erase("run-300.run")) << "never there";
    for (int i = 0; i < 300; ++i) {
      std::string name = "run-" + std::to_string(i) + ".run";
      EXPECT_EQ(set.contains(name), i % 3 != 0) << name;
    }
    EXPECT_EQ(set.size(), 200u);
    EXPECT_TRUE(set.insert("run-0.run")) << "an erased name can come back";
    EXPECT_TRUE(set.contains("run-0.run"));
  }
}

TEST(RunBookTest, AReopenedFileIsUnfinishedAndItsFolderKeepsTheRest) {
  RunBook book(PathStyle::kPOSIX);
  book.finish("/s/h/a.run");
  book.finish("/s/h/b.run");
  book.reopen("/s/h/a.run");
  book.reopen("/s/other/a.run");  // a folder the book does not know
  EXPECT_FALSE(book.isFinished("/s/h/a.run"));
  EXPECT_TRUE(book.isFinished("/s/h/b.run"));
  book.reopen("/s/h/b.run");
  EXPECT_EQ(book.finishedIn("/s/h"), nullptr) << "an emptied folder has no finished names";
}

TEST(RunBookTest, FoldersKeepTheirOwnNames) {
  RunBook book(PathStyle::kPOSIX);
  EXPECT_FALSE(book.isFinished("/s/p1/h/a.run"));
  EXPECT_EQ(book.finishedIn("/s/p1/h"), nullptr);

  book.finish("/s/p1/h/a.run");
  book.finish("/s/p1/h/a.run");  // noted once
  book.finish("/s/p1/h2/b.run");
  EXPECT_EQ(finishedCount(book, {"/s/p1/h", "/s/p1/h2"}), 2u);
  EXPECT_TRUE(book.isFinished("/s/p1/h/a.run"));
  // The same name elsewhere, and a folder whose path extends another's, are other files.
  EXPECT_FALSE(book.isFinished("/s/p2/h/a.run"));
  EXPECT_FALSE(book.isFinished("/s/p1/h2/a.run"));
  EXPECT_FALSE(book.isFinished("/s/p1/h/b.run"));
  EXPECT_FALSE(book.isFinished("/s/p1/h"));
  ASSERT_NE(book.finishedIn("/s/p1/h"), nullptr);
  EXPECT_TRUE(book.finishedIn("/s/p1/h")->contains("a.run"));
  EXPECT_EQ(book.finishedIn("/s/p1"), nullptr);
  // A backslash is part of a POSIX name.
  book.finish("/s/p1/h\\c.run");
  EXPECT_TRUE(book.finishedIn("/s/p1")->contains("h\\c.run"));
}

TEST(RunBookTest, WindowsPathsSplitAtEitherSeparator) {
  RunBook book(PathStyle::kWindows);
  book.finish("C:\\s\\profile1\\saves\\history\\a.run");
  EXPECT_TRUE(book.isFinished("C:\\s\\profile1\\saves\\history\\a.run"));
  ASSERT_NE(book.finishedIn("C:\\s\\profile1\\saves\\history"), nullptr);
  book.finish("C:\\s/b.run");
  EXPECT_TRUE(book.finishedIn("C:\\s")->contains("b.run"));
  book.finish("bare.run");  // no folder at all
  EXPECT_TRUE(book.isFinished("bare.run"));
  EXPECT_EQ(finishedCount(book, {"C:\\s\\profile1\\saves\\history", "C:\\s", ""}), 3u);
}

TEST(RunBookTest, RejectionsCountPerFileUntilFinished) {
  RunBook book(PathStyle::kPOSIX);
  EXPECT_EQ(book.rejections("/h/a.run"), 0);
  book.reject("/h/a.run");
  EXPECT_EQ(book.rejections("/h/a.run"), 1);
  book.reject("/h/a.run");
  EXPECT_EQ(book.rejections("/h/a.run"), 2);
  book.reject("/g/a.run");
  EXPECT_EQ(book.rejections("/g/a.run"), 1);
  book.reject("/h/b.run");
  EXPECT_EQ(book.rejections("/h/b.run"), 1);
  EXPECT_EQ(rejectedCount(book, {"/h/a.run", "/g/a.run", "/h/b.run"}), 3u);
  EXPECT_EQ(book.rejections("/h/a.run"), 2);
  EXPECT_FALSE(book.isFinished("/h/a.run"));
  // A rejected file has no finished names in its folder yet.
  EXPECT_EQ(book.finishedIn("/h"), nullptr);

  book.finish("/h/a.run");
  EXPECT_EQ(book.rejections("/h/a.run"), 0);
  EXPECT_EQ(book.rejections("/g/a.run"), 1);
  EXPECT_EQ(rejectedCount(book, {"/h/a.run", "/g/a.run", "/h/b.run"}), 2u);
  EXPECT_EQ(finishedCount(book, {"/h", "/g"}), 1u);
}

TEST(RunBookTest, RejectionsAreSetAtOnceWhateverTheCount) {
  RunBook book(PathStyle::kPOSIX);
  book.reject("/h/a.run");
  book.setRejections("/h/a.run", 2);
  EXPECT_EQ(book.rejections("/h/a.run"), 2);
  // A count that a loop of rejections would take seconds to reach is one assignment.
  book.setRejections("/h/b.run", 2'000'000'000);
  EXPECT_EQ(book.rejections("/h/b.run"), 2'000'000'000);
  book.reject("/h/b.run");
  EXPECT_EQ(book.rejections("/h/b.run"), 2'000'000'001);
  book.setRejections("/h/b.run", 0);
  book.setRejections("/g/c.run", 0);
  EXPECT_EQ(book.rejections("/h/b.run"), 0);
  EXPECT_EQ(rejectedCount(book, {"/h/a.run", "/h/b.run", "/g/c.run"}), 1u);
  EXPECT_FALSE(book.isFinished("/h/a.run"));
}

TEST(RunBookTest, AFoldersNotesAreThoseOfItsPaths) {
  RunBook book(PathStyle::kPOSIX);
  book.reject("/h/a.run");
  RunBook::FolderNotes folder = book.notesIn("/h");
  folder.finish("a.run");
  folder.setRejections("b.run", 2);
  folder.setRejections("c.run", 1);
  folder.setRejections("c.run", 0);
  EXPECT_TRUE(book.isFinished("/h/a.run"));
  EXPECT_EQ(book.rejections("/h/a.run"), 0) << "finishing forgets the rejections";
  EXPECT_EQ(book.rejections("/h/b.run"), 2);
  EXPECT_EQ(book.rejections("/h/c.run"), 0);
  EXPECT_FALSE(book.isFinished("/g/a.run"));
  book.notesIn("/g").finish("a.run");
  book.finish("/g/b.run");
  EXPECT_EQ(finishedCount(book, {"/h", "/g"}), 3u);
}

}  // namespace
