// The Linux agent's options file on any bytes: words or a reason, never a
// crash; each word's lines lie within the file, in order; and the words,
// written back in single quotes, read back as the same words.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "options_file.h"

namespace {

// One word in single quotes, as install.sh writes it: ' becomes '\''.
std::string singleQuoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void checkSpans(const std::vector<OptionWord>& words, std::string_view file) {
  int lines = 1;
  for (char c : file) lines += c == '\n' ? 1 : 0;
  size_t bytes = 0;
  int previous = 1;
  for (const OptionWord& word : words) {
    require(word.firstLine >= previous && word.firstLine <= word.lastLine &&
            word.lastLine <= lines);
    previous = word.firstLine;
    bytes += word.text.size();
  }
  require(bytes <= file.size());
}

void checkRoundTrip(const std::vector<OptionWord>& words) {
  std::string written;
  for (const OptionWord& word : words) {
    // A quoted CR before a line end (from CR CR LF) is one no file can hold: it would be ignored.
    if (word.text.find("\r\n") != std::string::npos) return;
    written += singleQuoted(word.text) + "\n";
  }
  if (written.size() > kMaxOptionsBytes) return;
  Result<std::vector<OptionWord>> again = parseOptionsFile(written);
  require(again.ok() && optionTexts(*again) == optionTexts(words));
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file = asText(data, size);
  Result<std::vector<OptionWord>> words = parseOptionsFile(file);
  if (!words) {
    require(!words.error().message().empty());
    return 0;
  }
  require(size <= kMaxOptionsBytes);
  checkSpans(*words, file);
  checkRoundTrip(*words);
  return 0;
}
