// Base64 as HTTP Basic authorization carries it: RFC 4648's alphabet and padding.
#include "base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Base64Test, EncodesTheVectorsOfRFC4648) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="}, Case{"foo", "Zm9v"},
        Case{"foob", "Zm9vYg=="}, Case{"fooba", "Zm9vYmE="}, Case{"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(base64(c.in), c.out) << c.in;
  }
}

TEST(Base64Test, EncodesEveryByteValue) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  const Case cases[] = {
      {"NUL bytes count", std::string("\0\0\0\0", 4), "AAAAAA=="},
      {"the last two letters of the alphabet", "\xfb\xff\xbf", "+/+/"},
      {"bytes past 0x7f are not sign-extended", "\xff\xfe\x80", "//6A"},
      {"one byte past 0x7f, padded", "\xc3", "ww=="},
      {"two bytes, padded", std::string("\0\xff", 2), "AP8="},
      {"user and password", "user:s3cr:t", "dXNlcjpzM2NyOnQ="},
      {"UTF-8 in a password", "u:p\xc3\xa4ss", "dTpww6Rzcw=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.what;
}

TEST(Base64Test, EveryByteValueRoundTripsThroughTheAlphabet) {
  // All 256 values, each in every position of a 3-byte group: decoded back by
  // hand, the output must give the input again.
  std::string in;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) in += static_cast<char>(b);
  }
  in += "x";  // a last group of one byte
  std::string out = base64(in);
  ASSERT_EQ(out.size() % 4, 0u);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string decoded;
  uint32_t bits = 0;
  int count = 0;
  for (char ch : out) {
    if (ch == '=') break;
    size_t value = alphabet.find(ch);
    ASSERT_NE(value, std::string::npos) << ch;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      decoded += static_cast<char>((bits >> count) & 0xff);
    }
  }
  EXPECT_EQ(decoded, in);
}

}  // namespace
