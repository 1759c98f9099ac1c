#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_splitter.h"

namespace {

std::vector<std::string> split(const std::vector<std::string>& pieces, size_t maxLine) {
  std::vector<std::string> lines;
  LineSplitter splitter(maxLine, [&lines](std::string_view line) { lines.emplace_back(line); });
  for (const std::string& piece : pieces) splitter.feed(piece);
  splitter.finish();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(AgentLineSplitter, WholeLinesWhateverThePieces) {
  EXPECT_EQ(split({"a\nbb\n"}, 100), (Lines{"a\n", "bb\n"}));
  EXPECT_EQ(split({"a", "b", "\nc", "d\n"}, 100), (Lines{"ab\n", "cd\n"}));
  EXPECT_EQ(split({"\n\n"}, 100), (Lines{"\n", "\n"}));
  EXPECT_EQ(split({}, 100), Lines{});
}

TEST(AgentLineSplitter, LastLineWithoutLineFeedGetsOne) {
  EXPECT_EQ(split({"done\ntail"}, 100), (Lines{"done\n", "tail\n"}));
}

TEST(AgentLineSplitter, LongLinesAreCutAtTheLimit) {
  EXPECT_EQ(split({"abcdefg\n"}, 3), (Lines{"abc\n", "def\n", "g\n"}));
  // Cut exactly at the limit: the line's own line feed adds no empty line.
  EXPECT_EQ(split({"abc", "\nx\n"}, 3), (Lines{"abc\n", "x\n"}));
  EXPECT_EQ(split({"ab", "cdef", "\n"}, 3), (Lines{"abc\n", "def\n"}));
  EXPECT_EQ(split({"ab\n"}, 3), (Lines{"ab\n"}));
}

TEST(AgentLineSplitter, MemoryStaysBoundedOnEndlessInput) {
  size_t longest = 0;
  size_t count = 0;
  LineSplitter splitter(1024, [&](std::string_view line) {
    longest = std::max(longest, line.size());
    ++count;
  });
  std::string chunk(4096, 'x');
  for (int i = 0; i < 256; ++i) splitter.feed(chunk);  // 1 MiB without a line feed
  EXPECT_EQ(longest, 1025u);
  EXPECT_EQ(count, 1024u);
}

}  // namespace
