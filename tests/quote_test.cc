#include "quote.h"

#include <gtest/gtest.h>

#include <string>

#include "unicode_print_table.h"

namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string quoted;
};

TEST(QuoteTest, EscapesLikeTheConventions) {
  const QuoteCase cases[] = {
      {"empty", "", R"("")"},
      {"ascii", "Brindle moor 42!", R"("Brindle moor 42!")"},
      {"quote and backslash", R"(say "C:\runs")", R"("say \"C:\\runs\"")"},
      {"single quote stays", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls", std::string("\x00\x01\x1b\x1f", 4), R"("\x00\x01\x1b\x1f")"},
      {"delete", "\x7f", R"("\x7f")"},
      {"C1 control", "\u0085", R"("\u0085")"},
      {"no-break space", "a\u00a0b", R"("a\u00a0b")"},
      {"soft hyphen", "\u00ad", R"("\u00ad")"},
      {"latin-1 letters and signs", "\u00a1\u00ac\u00ae\u00ef\u00ff",
       "\"\u00a1\u00ac\u00ae\u00ef\u00ff\""},
      {"non-ASCII letters", "Gr\u00fc\u00dfe \u65e5\u672c \u0416",
       "\"Gr\u00fc\u00dfe \u65e5\u672c \u0416\""},
      {"combining mark", "e\u0301", "\"e\u0301\""},
      {"emoji", "\U0001F600", "\"\U0001F600\""},
      {"emoji new in 15.0", "\U0001FAE8", "\"\U0001FAE8\""},
      {"replacement character itself", "\uFFFD", "\"\uFFFD\""},
      {"ideographic space", "\u3000", R"("\u3000")"},
      {"zero width space, lower-case hex", "\u200b", R"("\u200b")"},
      {"byte order mark", "\ufeff", R"("\ufeff")"},
      {"unassigned", "\u0378", R"("\u0378")"},
      {"private use", "\ue000", R"("\ue000")"},
      {"plane 15 private use", "\U000F0000", R"("\U000f0000")"},
      {"assigned only after 15.0", "\U0002EBF0", R"("\U0002ebf0")"},
      {"highest code point", "\U0010FFFF", R"("\U0010ffff")"},
      {"invalid byte", "a\xffz", R"("a\xffz")"},
      {"cut-off sequence", "\xe2\x82", R"("\xe2\x82")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
      {"latin-1 byte is not a character", "caf\xe9", R"("caf\xe9")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.text), c.quoted);
  }
}

TEST(QuoteTest, AppendQuotedEscapesTheGivenQuoteOnly) {
  struct Case {
    std::string text;
    char quoteChar;
    std::string escaped;
  };
  const Case cases[] = {
      {"'", '\'', R"(\')"},      {"\"", '\'', "\""},         {"'", '"', "'"},
      {"\"", '"', R"(\")"},      {"\\", '\'', R"(\\)"},      {"\n", '\'', R"(\n)"},
      {"\x01", '\'', R"(\x01)"}, {"\u00ef", '\'', "\u00ef"}, {"\xef", '\'', R"(\xef)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "<";
    appendQuoted(out, c.text, c.quoteChar);
    EXPECT_EQ(out, "<" + c.escaped);
  }
}

TEST(QuoteTest, PrintableFollowsGeneralCategory) {
  struct Case {
    char32_t rune;
    bool printable;
  };
  const Case cases[] = {
      {0x0020, true},                                        // the one printable space
      {0x007E, true},   {0x0300, true},                      // Mn
      {0x0488, true},                                        // Me
      {0x0903, true},                                        // Mc
      {0x2028, false},                                       // Zl
      {0x2029, false},                                       // Zp
      {0x1680, false},                                       // Zs
      {0x200D, false},                                       // Cf
      {0xD800, false},                                       // Cs
      {0xF8FF, false},  {0xFFFD, true},    {0xFFFE, false},  // noncharacter
      {0x11F00, true},                                       // Kawi, new in 15.0
      {0x1E4D0, true},                                       // Nag Mundari, new in 15.0
      {0x31350, true},  {0x323AF, true},                     // CJK Extension H range
      {0x323B0, false}, {0xE0001, false},                    // language tag, Cf
      {0xE0100, true},  {0xE01EF, true},                     // variation selectors, last range
      {0xE01F0, false}, {0x10FFFD, false}, {0x110000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<uint32_t>(c.rune));
    EXPECT_EQ(isPrintable(c.rune), c.printable);
  }
}

TEST(QuoteTest, PrintTableIsSortedAndAgreesWithLatin1Rule) {
  ASSERT_GT(kPrintableRangeCount, 0u);
  for (size_t i = 0; i < kPrintableRangeCount; ++i) {
    EXPECT_LE(kPrintableRanges[i].first, kPrintableRanges[i].last) << i;
    // Adjacent ranges would have been merged, so a gap must separate them.
    if (i > 0) {
      EXPECT_GT(kPrintableRanges[i].first, kPrintableRanges[i - 1].last + 1) << i;
    }
  }
  // isPrintable answers Latin-1 without the table; both must say the same.
  for (char32_t rune = 0; rune <= 0xFF; ++rune) {
    bool inTable = false;
    for (size_t i = 0; i < kPrintableRangeCount; ++i) {
      if (rune >= kPrintableRanges[i].first && rune <= kPrintableRanges[i].last) inTable = true;
    }
    EXPECT_EQ(isPrintable(rune), inTable) << static_cast<uint32_t>(rune);
  }
}

}  // namespace
