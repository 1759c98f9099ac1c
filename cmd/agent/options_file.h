// The Linux agent's options file (~/.config/razuviz/options), read word by
// word into razuviz's arguments, never handed to a shell, by these rules:
//   - words are separated by spaces, tabs and line ends;
//   - '...' keeps everything inside as it is, line ends included;
//   - "..." keeps everything inside as it is, except that a backslash before
//     " \ $ or ` stands for that character, and a backslash at the end of a
//     line joins the next line without a line end;
//   - outside quotes, a backslash stands for the character after it; at the end
//     of a line it is ignored (outside quotes, a word never goes on to the next
//     line);
//   - # at the start of a word outside quotes begins a comment to the end of the
//     line; inside a word it is an ordinary character (a#b);
//   - pieces written together make one word: -nickname 'Zo'"ë" is "Zoë";
//   - nothing is expanded: $ or ` outside single quotes and ~ at the start of a
//     word are refused rather than passed on unexpanded (write full paths; a
//     literal $ as '$' or \$);
//   - a CR before a line end is ignored (files written on Windows).
// Example:
//     -nickname "Zoë O'Neil"    # shown on the scoreboard
//     -save-root '/home/zoe/Games/Brindlemoor/drive_c/users/zoe/AppData/Roaming/Brindlemoor'
// A file that breaks them, is larger than kMaxOptionsBytes or holds a control
// character is refused with a reason, and razuviz is not started.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Far above any real file; bounds the time and memory the reading takes.
inline constexpr size_t kMaxOptionsBytes = 4096;

// One word of the file and the lines (from 1) it begins and ends on.
struct OptionWord {
  std::string text;
  int firstLine = 0;
  int lastLine = 0;
};

// The words of a whole file; an Error whose message is the reason alone
// ("line 2: a quote (') begins there and is never closed").
Result<std::vector<OptionWord>> parseOptionsFile(std::string_view bytes);

// "razuviz: cannot read the options in <file>: <reason>" with a line end.
std::string optionsFileMessage(std::string_view file, std::string_view reason);

// What razuviz takes for option -name (or --name): the value of the last
// "-name VALUE" or "-name=VALUE"; nullopt when none is there.
std::optional<std::string> optionValue(const std::vector<OptionWord>& words, std::string_view name);

// Where option -name is set: a word -name and its value, or one word
// -name=VALUE; shared when other words are on those lines too.
struct OptionPlace {
  int firstLine = 0;
  int lastLine = 0;
  bool shared = false;
};
std::vector<OptionPlace> optionPlaces(const std::vector<OptionWord>& words, std::string_view name);

// The words' texts, in order.
std::vector<std::string> optionTexts(const std::vector<OptionWord>& words);
