#include "trim.h"

#include "utf8.h"

namespace {

bool isSpace(char32_t rune) {
  switch (rune) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
  }
  return rune >= 0x2000 && rune <= 0x200A;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  // An invalid byte decodes as not valid, which ends the trimming on that side.
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid || !isSpace(r.rune)) break;
    text.remove_prefix(r.size);
  }
  while (!text.empty()) {
    DecodedRune r = decodeLastRune(text);
    if (!r.valid || !isSpace(r.rune)) break;
    text.remove_suffix(r.size);
  }
  return text;
}
