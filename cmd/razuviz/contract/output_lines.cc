#include "output_lines.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view kUploaded = "uploaded as ";
constexpr std::string_view kTallyStart = ": map[";
constexpr std::string_view kStoredWord = "stored:";
constexpr std::string_view kUploadFailed = "upload for ";
constexpr std::string_view kScanFailed = "scan: ";
constexpr std::string_view kBatchingFailed = "batching for ";
constexpr std::string_view kNoRunFiles = "no run files under ";
constexpr std::string_view kWatching = "watching ";
constexpr std::string_view kWatchingEvery = " every ";
constexpr std::string_view kRecordRead = "read the record of finished runs from ";
constexpr std::string_view kRecordFinished = " finished, ";
constexpr std::string_view kRecordEnd = " changed or gone";
constexpr std::string_view kStopped = "stopped on request";
constexpr std::string_view kNoSaveRoot = "could not determine the save directory; pass -save-root";
constexpr std::string_view kIntervalRefusalStart = "cannot watch with interval ";
constexpr std::string_view kIntervalRefusalEnd = ": it must be positive";
constexpr std::string_view kUsageStart = "Usage of ";

// A whole decimal number; -1 for anything else.
int number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

// The count of "stored:<n>" among a tally's words "<word>:<count> ...]"; 0 without one.
int storedInTally(std::string_view words) {
  while (!words.empty()) {
    size_t end = std::min(words.find(' '), words.size());
    std::string_view word = words.substr(0, end);
    if (word.ends_with(']')) word.remove_suffix(1);
    if (word.starts_with(kStoredWord)) return std::max(number(word.substr(kStoredWord.size())), 0);
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  return 0;
}

}  // namespace

std::string uploadedMessage(std::string_view nickname, const WordCounts& tally) {
  return format("%s%q: %v", kUploaded, nickname, tally);
}

std::optional<int> storedRuns(std::string_view message) {
  if (!message.starts_with(kUploaded)) return std::nullopt;
  // The tally is the message's last part: a nickname may hold ": map[" too.
  size_t tally = message.rfind(kTallyStart);
  if (tally == message.npos) return 0;
  return storedInTally(message.substr(tally + kTallyStart.size()));
}

std::string uploadFailedMessage(std::string_view steamID, const Error& error) {
  return format("%s%s: %v", kUploadFailed, steamID, error);
}

bool isUploadFailedMessage(std::string_view message) { return message.starts_with(kUploadFailed); }

std::string scanFailedMessage(const Error& error) { return format("%s%v", kScanFailed, error); }

std::string batchingFailedMessage(std::string_view steamID, const Error& error) {
  return format("%s%s: %v", kBatchingFailed, steamID, error);
}

bool isSaveFolderFailedMessage(std::string_view message) {
  return message.starts_with(kScanFailed) || message.starts_with(kBatchingFailed);
}

std::string noRunFilesMessage(std::string_view root) { return format("%s%s", kNoRunFiles, root); }

bool isNoRunFilesMessage(std::string_view message) { return message.starts_with(kNoRunFiles); }

std::string watchingMessage(std::string_view root, Duration interval) {
  return format("%s%s%s%s", kWatching, root, kWatchingEvery, formatDuration(interval));
}

bool isWatchingMessage(std::string_view message) {
  return message.starts_with(kWatching) && message.find(kWatchingEvery) != message.npos;
}

std::optional<Duration> watchingInterval(std::string_view message) {
  if (!isWatchingMessage(message)) return std::nullopt;
  // The last word: a root may hold " every " too, a duration holds no space.
  std::optional<Duration> interval = parseDuration(message.substr(message.rfind(' ') + 1));
  if (!interval || *interval <= Duration::zero()) return std::nullopt;
  return interval;
}

std::optional<std::string_view> watchingRoot(std::string_view message) {
  if (!isWatchingMessage(message)) return std::nullopt;
  // Up to the last " every ": a root may hold one too, the interval never does.
  size_t every = message.rfind(kWatchingEvery);
  return message.substr(kWatching.size(), every - kWatching.size());
}

std::string recordReadMessage(std::string_view file, size_t finished, size_t rejected,
                              size_t changed) {
  return format("%s%s: %d finished, %d rejected, %d changed or gone", kRecordRead, file, finished,
                rejected, changed);
}

std::optional<int> recordedFinishedRuns(std::string_view message) {
  if (!message.starts_with(kRecordRead)) return std::nullopt;
  // The counts are read from the end: a file's name may hold ": ".
  size_t counts = message.rfind(": ");
  if (counts == message.npos || counts < kRecordRead.size()) return std::nullopt;
  std::string_view rest = message.substr(counts + 2);
  size_t space = rest.find(' ');
  if (space == rest.npos || !rest.substr(space).starts_with(kRecordFinished) ||
      !rest.ends_with(kRecordEnd)) {
    return std::nullopt;
  }
  int finished = number(rest.substr(0, space));
  if (finished < 0) return std::nullopt;
  return finished;
}

std::string stoppedMessage() { return std::string(kStopped); }

bool isStoppedMessage(std::string_view message) { return message == kStopped; }

std::string noSaveRootMessage() { return std::string(kNoSaveRoot); }

std::string intervalRefusalMessage(Duration interval) {
  return format("%s%s%s", kIntervalRefusalStart, formatDuration(interval), kIntervalRefusalEnd);
}

bool isSettingsRefusal(std::string_view message) {
  if (message == kNoSaveRoot) return true;
  return message.starts_with(kIntervalRefusalStart) && message.ends_with(kIntervalRefusalEnd);
}

std::optional<OptionFailure> optionFailureOf(std::string_view line) {
  for (OptionFailure failure : kOptionFailures) {
    if (line.starts_with(optionFailureStart(failure))) return failure;
  }
  return std::nullopt;
}

bool isOptionFailure(std::string_view line) { return optionFailureOf(line).has_value(); }

bool isUsageListingStart(std::string_view line) { return line.starts_with(kUsageStart); }
