// Percent-encoding, "%" and two hex digits for a byte: the escapes of a URL
// (RFC 3986 section 2.1) and of a D-Bus address value, which borrows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// RFC 3986 asks for upper case in new escapes; D-Bus addresses have lower
// case, as libdbus escapes them.
enum class HexDigitCase : uint8_t { kUpper, kLower };

// Every byte that `keep` refuses written as %XX; the others as they are.
std::string percentEncode(std::string_view text, bool (*keep)(char), HexDigitCase digits);

// %XX escapes decoded; a "%" without two hex digits after it stays as it is.
std::string percentDecode(std::string_view text);
