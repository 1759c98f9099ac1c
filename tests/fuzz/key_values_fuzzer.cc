// parseKeyValues on any bytes: no crash, a result bounded in depth and in
// entries by the text's size, and a verdict that comment lines after the text
// or a block around it cannot change.
#include <string>

#include "fuzz_input.h"
#include "key_values.h"

namespace {

// How many blocks deep the entries go, and how many there are.
void measure(const KeyValue& block, int depth, int& deepest, size_t& entries) {
  if (depth > deepest) deepest = depth;
  for (const KeyValue& entry : block.entries) {
    entries++;
    if (entry.isBlock) measure(entry, depth + 1, deepest, entries);
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  Result<KeyValue> parsed = parseKeyValues(text);
  if (!parsed) {
    const std::string& message = parsed.error().message();
    require(message.starts_with("line ") || message.starts_with("larger than "));
  }
  // White space and comments add no token, so they change neither a fault nor a result.
  Result<KeyValue> commented = parseKeyValues(std::string(text) + "\n// comment\n\t");
  require(commented.ok() == parsed.ok());
  if (!parsed) return 0;
  require(*commented == *parsed);

  int deepest = 0;
  size_t entries = 0;
  measure(*parsed, 0, deepest, entries);
  require(deepest <= kMaxKeyValuesDepth);
  // An entry takes three bytes at least ("k v", "k{}", "\"\"v"), so memory follows the size.
  require(entries * 3 <= size);

  // The same entries one block down read alike, unless that passes the depth limit. A byte order
  // mark counts only at the start, so such a text is left out.
  if (deepest < kMaxKeyValuesDepth && !text.starts_with("\xEF\xBB\xBF")) {
    Result<KeyValue> wrapped = parseKeyValues("k{" + std::string(text) + "\n}");
    require(wrapped && wrapped->entries.size() == 1 && wrapped->entries[0].isBlock);
    require(wrapped->entries[0].entries == parsed->entries);
  }
  return 0;
}
