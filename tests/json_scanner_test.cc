#include "json_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

struct ScanCase {
  std::string text;
  std::string error;  // empty when the text is valid
};

std::string checkError(const std::string& text) {
  Status status = checkJSON(text);
  return status.ok() ? "" : status.error().message();
}

void expectCases(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    EXPECT_EQ(checkError(c.text), c.error) << "text: " << c.text;
  }
}

TEST(JSONScannerTest, AcceptsOneValueWithSpaceAround) {
  expectCases({
      {"{}", ""},
      {" \t\r\n{ } \r\n\t ", ""},
      {"[]", ""},
      {"[ ]", ""},
      {"0", ""},
      {" 12 ", ""},
      {"-0.5e+10", ""},
      {"1E5", ""},
      {"3.25E-2", ""},
      {"true", ""},
      {"false", ""},
      {"null", ""},
      {R"("\"\\\/\b\f\n\r\t\u00e9\uD83D\ude00")", ""},
      {R"({"a":[1,{"b":null}],"c":{}})", ""},
      // The scanner leaves UTF-8 faults inside strings to the decoder.
      {"\"\xff\xfe\x80\"", ""},
      {"\"\x7f\"", ""},
  });
}

TEST(JSONScannerTest, EndTooSoon) {
  expectCases({
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"{", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {R"({"a")", "unexpected end of JSON input"},
      {R"({"a":)", "unexpected end of JSON input"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {R"({"results":[{"file":"x.run","stat)", "unexpected end of JSON input"},
  });
}

// A body cut off inside a number, literal or escape is a cut-off body like
// any other, whatever state the cut left the scanner in.
TEST(JSONScannerTest, EndInsideNumberOrLiteralIsUnexpectedEnd) {
  const std::string end = "unexpected end of JSON input";
  expectCases({
      {"-", end},
      {"1.", end},
      {"1e", end},
      {"1e-", end},
      {"tru", end},
      {"f", end},
      {R"({"a":nu)", end},
      {R"("abc\)", end},
      {R"("\u12)", end},
      {"12", ""},
      {" 1.5e3 ", ""},
  });
}

TEST(JSONScannerTest, NamesEveryPlace) {
  expectCases({
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"{,}", "invalid character ',' looking for beginning of object key string"},
      {R"({"a":1,})", "invalid character '}' looking for beginning of object key string"},
      {R"({"a" 1})", "invalid character '1' after object key"},
      {R"({"a":1 2})", "invalid character '2' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{}x", "invalid character 'x' after top-level value"},
      {"{} {}", "invalid character '{' after top-level value"},
      {"\"a\x01\"", "invalid character '\\x01' in string literal"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {R"("\x")", "invalid character 'x' in string escape code"},
      {R"("\')", "invalid character '\\'' in string escape code"},
      {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
      {R"("\u")", "invalid character '\"' in \\u hexadecimal character escape"},
      {"-x", "invalid character 'x' in numeric literal"},
      {"-.5", "invalid character '.' in numeric literal"},
      {"1.x", "invalid character 'x' after decimal point in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1ex", "invalid character 'x' in exponent of numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"1.5e+-2", "invalid character '-' in exponent of numeric literal"},
      {"tx", "invalid character 'x' in literal true (expecting 'r')"},
      {"trx", "invalid character 'x' in literal true (expecting 'u')"},
      {"trux", "invalid character 'x' in literal true (expecting 'e')"},
      {"fx", "invalid character 'x' in literal false (expecting 'a')"},
      {"fax", "invalid character 'x' in literal false (expecting 'l')"},
      {"falx", "invalid character 'x' in literal false (expecting 's')"},
      {"falsx", "invalid character 'x' in literal false (expecting 'e')"},
      {"nx", "invalid character 'x' in literal null (expecting 'u')"},
      {"nux", "invalid character 'x' in literal null (expecting 'l')"},
      {"nulx", "invalid character 'x' in literal null (expecting 'l')"},
      {"True", "invalid character 'T' looking for beginning of value"},
      {"truee", "invalid character 'e' after top-level value"},
  });
}

// A leading zero ends the integer part; what follows belongs to whatever
// holds the number.
TEST(JSONScannerTest, LeadingZeroEndsTheNumber) {
  expectCases({
      {"01", "invalid character '1' after top-level value"},
      {"-01", "invalid character '1' after top-level value"},
      {"[01]", "invalid character '1' after array element"},
      {R"({"a":01})", "invalid character '1' after object key:value pair"},
      {"0.0", ""},
  });
}

TEST(JSONScannerTest, ShowsTheOffendingByte) {
  expectCases({
      {"'", "invalid character '\\'' looking for beginning of value"},
      {"{}\"", "invalid character '\"' after top-level value"},
      {"\\", "invalid character '\\\\' looking for beginning of value"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
      {"\0"s, "invalid character '\\x00' looking for beginning of value"},
      {"\r\n\x0b", "invalid character '\\v' looking for beginning of value"},
      // Bytes of 0x80 and more stand for the character with that code.
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value"},
      {"\xAD", "invalid character '\\u00ad' looking for beginning of value"},
      {"\xA0", "invalid character '\\u00a0' looking for beginning of value"},
      {"\xE9", "invalid character '\xC3\xA9' looking for beginning of value"},
      {"[1\xFF]", "invalid character '\xC3\xBF' after array element"},
  });
}

TEST(JSONScannerTest, ReportsTheFirstFaultOnly) {
  EXPECT_EQ(checkError("[1,,x"), "invalid character ',' looking for beginning of value");
}

TEST(JSONScannerTest, DepthLimit) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(checkError(nested(kMaxJSONDepth)), "");
  EXPECT_EQ(checkError(nested(kMaxJSONDepth + 1)), "invalid character '[' exceeded max depth");

  std::string objects;
  for (size_t i = 0; i < kMaxJSONDepth; ++i) objects += R"({"a":)";
  EXPECT_EQ(checkError(objects + "1" + std::string(kMaxJSONDepth, '}')), "");
  EXPECT_EQ(checkError(objects + "{}" + std::string(kMaxJSONDepth, '}')),
            "invalid character '{' exceeded max depth");

  // Depth counts open containers, not all the ones seen.
  std::string siblings;
  for (size_t i = 0; i < kMaxJSONDepth + 5; ++i) siblings += i == 0 ? "[]" : ",[]";
  EXPECT_EQ(checkError("[" + siblings + "]"), "");
}

}  // namespace
