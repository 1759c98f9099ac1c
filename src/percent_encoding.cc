#include "percent_encoding.h"

#include "ascii.h"

namespace {

constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

}  // namespace

std::string percentEncode(std::string_view text, bool (*keep)(char), HexDigitCase digits) {
  std::string_view hex = digits == HexDigitCase::kUpper ? kUpperHexDigits : kLowerHexDigits;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (keep(c)) {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
        hexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
