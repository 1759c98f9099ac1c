// Removes leading and trailing white space from a reply body.
#pragma once

#include <string_view>

// White space is TAB, LF, VT, FF, CR and space and, where the text is valid
// UTF-8, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F
// and U+3000. A byte that is not valid UTF-8 stops the trimming on its side.
std::string_view trimSpace(std::string_view text);
