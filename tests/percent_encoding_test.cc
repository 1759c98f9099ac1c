// Writing bytes as %XX and reading them back.
#include "percent_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ascii.h"

namespace {

// Picks the bytes percentEncode leaves as they are, so space, '/', '%' and both bytes of é come
// out escaped.
bool isLetter(char c) { return isASCIILetter(c); }

TEST(PercentEncodingTest, EscapesWhatTheCallerRefusesInTheCaseItAsks) {
  EXPECT_EQ(percentEncode("ab c/\xC3\xA9%z", isLetter, HexDigitCase::kUpper),
            "ab%20c%2F%C3%A9%25z");
  EXPECT_EQ(percentEncode("ab c/\xC3\xA9%z", isLetter, HexDigitCase::kLower),
            "ab%20c%2f%c3%a9%25z");
  // The length 3 keeps the leading NUL, at which a plain C string would end.
  EXPECT_EQ(percentEncode(std::string("\0\x7f\xff", 3), isLetter, HexDigitCase::kUpper),
            "%00%7F%FF");
  EXPECT_EQ(percentEncode("", isLetter, HexDigitCase::kUpper), "");
}

TEST(PercentEncodingTest, DecodesEscapesAndLeavesMalformedOnesAlone) {
  struct Case {
    std::string in, want;
  };
  // A malformed escape gives up only its own '%': in "%%41" the first is copied and reading goes
  // on at the second, so %41 still becomes A.
  for (const Case& c : std::vector<Case>{
           {"us%40er", "us@er"},
           {"p%3ass%3A", "p:ss:"},
           {"%C3%A9", "\xC3\xA9"},
           {"%00x", std::string("\0x", 2)},
           {"100%", "100%"},
           {"%4", "%4"},
           {"%zz%41", "%zzA"},
           {"%%41", "%A"},
           {"", ""},
       }) {
    EXPECT_EQ(percentDecode(c.in), c.want) << c.in;
  }
}

}  // namespace
