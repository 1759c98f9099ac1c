// Reading Valve's KeyValues text format (Steam's .vdf and .acf files):
//
//   "libraryfolders"                  // a comment runs to the end of the line
//   {
//     "0" { "path" "/home/deck/.local/share/Steam" }
//     "1" "/mnt/games/SteamLibrary"
//   }
//
// Tokens are quoted (with the escapes \n \t \v \b \r \f \a \\ \? \' \") or
// unquoted (up to white space, a quote or a brace); each key is followed by a
// text value or by a block in braces. Conditions such as [$WIN32] are not
// read. The input is bounded in size and nesting, so that a damaged or hostile
// file costs little.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// A larger text is refused unread: Steam's own files are a few KiB.
inline constexpr size_t kMaxKeyValuesBytes = size_t{1} << 20;
// Blocks nested deeper are refused; Steam's files nest three or four.
inline constexpr int kMaxKeyValuesDepth = 16;

// One entry: a key with a text value, or with a block of further entries.
struct KeyValue {
  std::string key;
  std::string value;              // the text, when not a block
  std::vector<KeyValue> entries;  // the block's entries, in the order written
  bool isBlock = false;

  // The first entry of this block whose key equals `name` without regard to
  // ASCII case, as Valve's own reader matches keys; null when there is none.
  const KeyValue* find(std::string_view name) const;

  bool operator==(const KeyValue&) const = default;
};

// The text's top-level entries, as a block with an empty key. A UTF-8 byte
// order mark at the start is skipped. Faults read "line <n>: <what>", e.g.
// "line 3: unterminated quoted text"; a text over kMaxKeyValuesBytes fails
// with "larger than 1048576 bytes".
Result<KeyValue> parseKeyValues(std::string_view text);

// parseKeyValues on a file's content; a file over kMaxKeyValuesBytes is not
// read. Faults read "open <path>: ...", "read <path>: ..." or "<path>: <what>".
Result<KeyValue> readKeyValuesFile(const std::string& path);
