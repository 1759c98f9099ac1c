#include "trim.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

TEST(TrimSpaceTest, RemovesWhiteSpaceOnBothSides) {
  const TrimCase cases[] = {
      {"empty", "", ""},
      {"all ASCII space", " \t\n\v\f\r ", ""},
      {"all Unicode space", "\u0085\u00a0\u3000", ""},
      {"inner space stays", " \r\nbad  gateway\t\n", "bad  gateway"},
      {"nothing to trim", "x", "x"},
      {"invalid byte stops the left side", " \xff a ", "\xff a"},
      {"invalid byte stops the right side", " a \xc3 ", "a \xc3"},
      {"space behind an invalid byte is trimmed", "x\xff\u3000", "x\xff"},
      {"stray continuation byte after a space", "\u3000\x80", "\x80"},
      {"latin-1 no-break byte is not space", " \xa0 ", "\xa0"},
      {"information separators are not space", "\x1c\x1fx\x1f", "\x1c\x1fx\x1f"},
      {"zero width space is not space", "\u200bx\u200b", "\u200bx\u200b"},
      {"mongolian vowel separator is not space", "\u180ex", "\u180ex"},
      {"byte order mark is not space", "\ufeff{}", "\ufeff{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trimSpace(c.text), c.trimmed);
  }
}

TEST(TrimSpaceTest, EveryUnicodeSpaceIsTrimmed) {
  const char* spaces[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                          "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                          "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (const char* space : spaces) {
    SCOPED_TRACE(space);
    std::string text = std::string(space) + "ok" + space;
    EXPECT_EQ(trimSpace(text), "ok");
  }
}

}  // namespace
