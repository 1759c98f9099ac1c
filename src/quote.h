// Double-quoted, escaped text as %q prints it.
#pragma once

#include <string>
#include <string_view>

// Quotes text: printable characters (non-ASCII included) stay, the rest is
// escaped as \a \b \f \n \r \t \v, \xHH, \uHHHH or \UHHHHHHHH; a byte that is
// not valid UTF-8 becomes \xHH.
std::string quote(std::string_view text);

// Appends the escaped form of text, without the surrounding double quotes,
// with `quoteChar` as the character that gets a backslash.
void appendQuoted(std::string& out, std::string_view text, char quoteChar);

// Whether a code point counts as printable: a letter, mark, number,
// punctuation character or symbol of Unicode 15.0, or the ASCII space.
bool isPrintable(char32_t rune);
