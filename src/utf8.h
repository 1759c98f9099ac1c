// UTF-8 decoding and encoding, with the replacement character for faults.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;  // kReplacementChar when invalid
  size_t size;    // bytes consumed: 1 for an invalid sequence, 0 for empty text
  bool valid;
};

// Decodes the first character of text. Overlong forms, surrogates, values
// above U+10FFFF and cut-off sequences are invalid and consume one byte.
DecodedRune decodeRune(std::string_view text);

// Decodes the last character of text, with the same rules.
DecodedRune decodeLastRune(std::string_view text);

// Encodes a code point; surrogates and values above U+10FFFF become U+FFFD.
void appendRune(std::string& out, char32_t rune);

bool isValidUTF8(std::string_view text);
