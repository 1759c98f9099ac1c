#include "utf8.h"

namespace {

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

DecodedRune decodeRune(std::string_view text) {
  if (text.empty()) return {kReplacementChar, 0, false};
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const DecodedRune invalid{kReplacementChar, 1, false};
  unsigned char b0 = s[0];
  if (b0 < 0x80) return {b0, 1, true};
  size_t size;
  char32_t rune;
  // The second byte's range rules out overlong forms, surrogates and values
  // beyond U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    rune = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    rune = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return invalid;
  }
  if (text.size() < size) return invalid;
  if (s[1] < lo || s[1] > hi) return invalid;
  for (size_t i = 1; i < size; ++i) {
    if (!isContinuation(s[i])) return invalid;
    rune = (rune << 6) | (s[i] & 0x3F);
  }
  return {rune, size, true};
}

DecodedRune decodeLastRune(std::string_view text) {
  if (text.empty()) return {kReplacementChar, 0, false};
  // A character is at most four bytes: find its start, then check it decodes
  // to exactly the rest of the text.
  size_t end = text.size();
  size_t limit = end >= 4 ? end - 4 : 0;
  size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(text[start]))) --start;
  DecodedRune r = decodeRune(text.substr(start));
  if (r.valid && start + r.size == end) return r;
  return {kReplacementChar, 1, false};
}

void appendRune(std::string& out, char32_t rune) {
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) rune = kReplacementChar;
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    out += static_cast<char>(0xC0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xE0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (rune & 0x3F));
  }
}

bool isValidUTF8(std::string_view text) {
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid) return false;
    text.remove_prefix(r.size);
  }
  return true;
}
