// Character classes and case of ASCII alone, whatever the C locale says.
#pragma once

#include <string>
#include <string_view>

constexpr bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool isHexDigit(char c) {
  return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hex digit, or -1 for any other character.
constexpr int hexDigitValue(char c) {
  if (isASCIIDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-case hex digits by value, for writing bytes out.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

constexpr char toLowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string toLowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = toLowerASCII(c);
  return out;
}
