#include "quote.h"

#include <algorithm>

#include "ascii.h"
#include "unicode_print_table.h"
#include "utf8.h"

namespace {

void appendHex(std::string& out, char32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kLowerHexDigits[(value >> shift) & 0xF];
  }
}

void appendEscapedRune(std::string& out, char32_t rune, char quoteChar) {
  if (rune == static_cast<unsigned char>(quoteChar) || rune == '\\') {
    out += '\\';
    out += static_cast<char>(rune);
    return;
  }
  if (isPrintable(rune)) {
    appendRune(out, rune);
    return;
  }
  // \a, \b, \t, \n, \v, \f and \r are the consecutive codes 7 to 13.
  if (rune >= '\a' && rune <= '\r') {
    out += '\\';
    out += "abtnvfr"[rune - '\a'];
    return;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    appendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    appendHex(out, rune, 4);
  } else {
    out += "\\U";
    appendHex(out, rune, 8);
  }
}

}  // namespace

bool isPrintable(char32_t rune) {
  // Latin-1 is decided here so the common case skips the search.
  if (rune <= 0xFF) {
    return (rune >= 0x20 && rune <= 0x7E) || (rune >= 0xA1 && rune != 0xAD);
  }
  const CodePointRange* end = kPrintableRanges + kPrintableRangeCount;
  const CodePointRange* range =
      std::upper_bound(kPrintableRanges, end, rune,
                       [](char32_t value, const CodePointRange& r) { return value < r.first; });
  return range != kPrintableRanges && rune <= range[-1].last;
}

void appendQuoted(std::string& out, std::string_view text, char quoteChar) {
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    } else {
      appendEscapedRune(out, r.rune, quoteChar);
    }
    text.remove_prefix(r.size);
  }
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  appendQuoted(out, text, '"');
  out += '"';
  return out;
}
