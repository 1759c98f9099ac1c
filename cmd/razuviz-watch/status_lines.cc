/*
 * Picks facts for a status report out of razuviz's log text, its usage text and its endpoint URL.
 * The log functions first have logLineMessage split off the message, so lines it does not
 * recognise are passed over; the rest is plain string work without state.
 */
#include "status_lines.h"

#include "handoff.h"
#include "log.h"
#include "output_lines.h"

std::optional<std::string> lastLine(std::string_view text,
                                    const std::function<bool(std::string_view)>& wanted) {
  // Goes backwards, dropping one line a round: "a\nb\n" gives "b", then "a". A last line without a
  // newline counts too.
  while (!text.empty()) {
    if (text.back() == '\n') text.remove_suffix(1);
    size_t begin = text.rfind('\n');
    begin = begin == text.npos ? 0 : begin + 1;
    std::string_view line = text.substr(begin);
    std::optional<std::string_view> message = logLineMessage(line);
    if (message && wanted(*message)) return std::string(line);
    text = text.substr(0, begin);
  }
  return std::nullopt;
}

bool isUploadedMessage(std::string_view message) { return storedRuns(message).has_value(); }

bool isResultMessage(std::string_view message) {
  return isUploadedMessage(message) || isUploadFailedMessage(message) ||
         isSaveFolderFailedMessage(message) || isNoRunFilesMessage(message);
}

std::optional<std::string> watchedRoot(std::string_view line) {
  std::optional<std::string_view> message = logLineMessage(line);
  std::optional<std::string_view> root = message ? watchingRoot(*message) : std::nullopt;
  if (!root) return std::nullopt;
  return std::string(*root);
}

std::string lineTime(std::string_view line) {
  constexpr size_t kTimeSize = std::string_view("YYYY/MM/DD hh:mm:ss").size();
  if (!logLineMessage(line)) return {};
  return std::string(line.substr(0, kTimeSize));
}

// Keeps only the digits, so times written with different separators compare as numbers:
// "2024/05/06 07:08:09" and "2024-05-06 07:08:09" both give 20240506070809. Text without digits
// gives 0.
long long timeNumber(std::string_view time) {
  long long number = 0;
  for (char c : time) {
    if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
  }
  return number;
}

namespace {

// "VALUE" with %q's escapes of " and \ undone; VALUE as it is when unquoted.
std::string unquoted(std::string_view value) {
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string text;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && (value[i + 1] == '"' || value[i + 1] == '\\')) ++i;
    text += value[i];
  }
  return text;
}

}  // namespace

std::string usageDefault(std::string_view usage, std::string_view name) {
  // The space after the name keeps "save" from matching "-save-root"; a flag with nothing after
  // its name is not found.
  size_t at = usage.find("\n  -" + std::string(name) + " ");
  // The search starts past the newline that was matched, to reach the end of the flag's own line;
  // the default is looked for on the line below.
  size_t begin = at == usage.npos ? at : usage.find('\n', at + 1);
  if (begin == usage.npos) return {};
  std::string_view line = usage.substr(begin + 1);
  line = line.substr(0, line.find('\n'));
  constexpr std::string_view kDefault = "(default ";
  size_t open = line.rfind(kDefault);
  if (open == line.npos || !line.ends_with(")")) return {};
  // The final 1 is the closing parenthesis: `(default "a b")` gives `a b`.
  return unquoted(line.substr(open + kDefault.size(), line.size() - open - kDefault.size() - 1));
}

std::string shownEndpoint(const std::string& url) {
  EndpointHandoff split = splitEndpointPassword(url);
  if (split.endpoint == url) return url;  // no password, not even an empty one
  return withEndpointPassword(split.endpoint, "***");
}
