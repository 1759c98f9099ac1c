// Base64 (RFC 4648, the standard alphabet, padded): how HTTP Basic
// authorization carries a user and password.
#pragma once

#include <string>
#include <string_view>

// Any bytes, NUL and bytes past 0x7f among them, encoded.
std::string base64(std::string_view bytes);
