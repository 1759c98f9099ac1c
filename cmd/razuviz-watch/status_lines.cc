#include "status_lines.h"

#include "log.h"
#include "output_lines.h"

std::optional<std::string> lastLine(std::string_view text,
                                    const std::function<bool(std::string_view)>& wanted) {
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
  if (!message || !isWatchingMessage(*message)) return std::nullopt;
  constexpr std::string_view kWatching = "watching ";
  constexpr std::string_view kEvery = " every ";
  // The interval is the last word: a root may hold " every " too.
  size_t every = message->rfind(kEvery);
  return std::string(message->substr(kWatching.size(), every - kWatching.size()));
}

std::string lineTime(std::string_view line) {
  constexpr size_t kTimeSize = std::string_view("YYYY/MM/DD hh:mm:ss").size();
  if (!logLineMessage(line)) return {};
  return std::string(line.substr(0, kTimeSize));
}

long long timeNumber(std::string_view time) {
  long long number = 0;
  for (char c : time) {
    if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
  }
  return number;
}
