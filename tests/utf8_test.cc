/*
 * Checks UTF-8 decoding from the front and the back of a text, whole-text validation and encoding.
 * Tables of hand-written byte sequences pin down the limits and the malformed forms, and a sweep
 * over the scalar values then ties appendRune to both decoders. A fault is expected to give
 * kReplacementChar with size 1, while empty text gives size 0, so a caller can tell the two apart.
 */
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "ascii.h"

namespace {

// The size is the byte length of the one decoded character, not of text, which may hold more. A
// std::string can carry the NUL case.
struct RuneCase {
  std::string text;
  char32_t rune;
  size_t size;
};

std::string hexBytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index before the digits; the
    // cast gives indexes 12 and 3.
    auto byte = static_cast<unsigned char>(c);
    out += kLowerHexDigits[byte >> 4];
    out += kLowerHexDigits[byte & 0xF];
    out += ' ';
  }
  return out;
}

TEST(DecodeRuneTest, ValidSequencesAndTheirBounds) {
  // Neighbouring rows straddle each change of length, such as 0x7FF (2 bytes) and 0x800 (3), and
  // the surrogate gap between 0xD7FF and 0xE000.
  const RuneCase cases[] = {
      {"a", 'a', 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7f", 0x7F, 1},
      {"\xc2\x80", 0x80, 2},
      {"\xdf\xbf", 0x7FF, 2},
      {"\xe0\xa0\x80", 0x800, 3},
      {"\xed\x9f\xbf", 0xD7FF, 3},
      {"\xee\x80\x80", 0xE000, 3},
      {"\xef\xbf\xbf", 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 0x10000, 4},
      {"\xf0\x9f\x98\x80!", 0x1F600, 4},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexBytes(c.text));
    DecodedRune r = decodeRune(c.text);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(DecodeRuneTest, InvalidSequencesConsumeOneByte) {
  // Plain C strings end at the first NUL, so a row containing a zero byte would be cut short here.
  const char* cases[] = {
      "\x80",              // lone continuation
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong U+007F
      "\xe0\x80\x80",      // overlong
      "\xe0\x9f\xbf",      // overlong U+07FF
      "\xf0\x8f\xbf\xbf",  // overlong U+FFFF
      "\xed\xa0\x80",      // surrogate U+D800
      "\xed\xbf\xbf",      // surrogate U+DFFF
      "\xf4\x90\x80\x80",  // U+110000
      "\xf5\x80\x80\x80",  // lead byte beyond U+10FFFF
      "\xff",
      "\xc3",              // cut off
      "\xe2\x82",          // cut off
      "\xf0\x9f\x98",      // cut off
      "\xc3\x41",          // second byte not a continuation ("A")
      "\xe2\x82\x41",      // third byte not a continuation
      "\xf0\x9f\x98\x41",  // fourth byte not a continuation
  };
  for (const char* text : cases) {
    SCOPED_TRACE(hexBytes(text));
    DecodedRune r = decodeRune(text);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(r.rune, kReplacementChar);
    EXPECT_EQ(r.size, 1u);
    EXPECT_FALSE(isValidUTF8(text));
  }
}

TEST(DecodeRuneTest, EmptyTextConsumesNothing) {
  EXPECT_EQ(decodeRune("").size, 0u);
  EXPECT_FALSE(decodeRune("").valid);
  EXPECT_EQ(decodeLastRune("").size, 0u);
  EXPECT_FALSE(decodeLastRune("").valid);
  EXPECT_TRUE(isValidUTF8(""));
}

TEST(DecodeLastRuneTest, FindsTheLastCharacter) {
  const RuneCase cases[] = {
      {"ab", 'b', 1},
      {"a\xe2\x82\xac", 0x20AC, 3},
      {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\x80\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xff\xe3\x80\x80", 0x3000, 3},
      // Faults: one byte, replacement character.
      {"a\xe2\x82\xac\x82", kReplacementChar, 1},  // stray continuation after a character
      {"\xe2\x82", kReplacementChar, 1},           // cut off
      {"\x80\x80\x80\x80\x80", kReplacementChar, 1},
      {"\xed\xa0\x80", kReplacementChar, 1},  // surrogate
      {"\xc0\xaf", kReplacementChar, 1},      // overlong
      {"a\xff", kReplacementChar, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hexBytes(c.text));
    DecodedRune r = decodeLastRune(c.text);
    // Validity is derived from the expected rune, so a correctly encoded U+FFFD, which is valid,
    // cannot be a row in this table.
    EXPECT_EQ(r.valid, c.rune != kReplacementChar);
    EXPECT_EQ(r.rune, c.rune);
    EXPECT_EQ(r.size, c.size);
  }
}

TEST(UTF8Test, EveryScalarValueRoundTrips) {
  for (char32_t rune = 0; rune <= 0x10FFFF; ++rune) {
    if (rune >= 0xD800 && rune <= 0xDFFF) continue;
    // The leading "x" makes decodeLastRune find where the last character starts, and shows that
    // appendRune keeps existing text.
    std::string text = "x";
    appendRune(text, rune);
    std::string_view encoded = std::string_view(text).substr(1);
    DecodedRune first = decodeRune(encoded);
    DecodedRune last = decodeLastRune(text);
    if (!first.valid || first.rune != rune || first.size != encoded.size() || !last.valid ||
        last.rune != rune || last.size != encoded.size()) {
      // FAIL returns from the test, so a broken range reports only its first rune.
      FAIL() << "round trip broke at U+" << std::hex << static_cast<uint32_t>(rune);
    }
  }
}

TEST(UTF8Test, AppendRuneReplacesWhatCannotBeEncoded) {
  for (char32_t rune : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string out;
    appendRune(out, rune);
    EXPECT_EQ(out, "\xef\xbf\xbd") << std::hex << static_cast<uint32_t>(rune);
  }
  // The literal is split because "\x9f" directly followed by "e" would be read as one longer hex
  // escape.
  EXPECT_TRUE(
      isValidUTF8("Gr\xc3\xbc\xc3\x9f"
                  "e \xf0\x9f\x98\x80"));
}

}  // namespace
