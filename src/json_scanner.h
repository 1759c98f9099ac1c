// Checking that a text is one well-formed JSON value, byte by byte, before
// anything of it is stored.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"

// Nesting of arrays and objects beyond this is refused, so that no later
// reader of a checked text has to cope with unbounded depth.
inline constexpr size_t kMaxJSONDepth = 10000;

// Whether text is exactly one JSON value with only space, TAB, CR and LF
// around it. A text that ends too soon fails with "unexpected end of JSON
// input"; any other fault names the first offending byte and where it stood:
// "invalid character 'x' looking for beginning of value". As in the common
// JSON scanners, the end of the text is read as one space, so a text that
// stops inside a number or a literal names ' ' as the offending character.
Status checkJSON(std::string_view text);
