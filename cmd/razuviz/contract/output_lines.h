// The lines of razuviz's output that its agents read. razuvizw.exe's icon and
// razuviz-watch learn what razuviz does only from what it writes, so each
// kind of line has two functions here: the one that makes its message, which
// razuviz logs, and the one that reads it back, which the agents call. A
// change of wording then changes both, and the tests that feed razuviz's own
// lines to the agents' readers say when the two stop agreeing.
//
// The messages are without the time that the logger puts in front of them
// (logLineMessage takes it off again).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "duration.h"
#include "error.h"
#include "format.h"
#include "options.h"

// A batch the service answered: "uploaded as <nickname, quoted>: map[<word>:<count> ...]".
std::string uploadedMessage(std::string_view nickname, const WordCounts& tally);
// The runs an "uploaded as" message counts as stored: 0 when its tally does not
// say; nullopt for another message.
std::optional<int> storedRuns(std::string_view message);

// A batch that did not reach the service or was not answered: "upload for <steam ID>: <error>".
std::string uploadFailedMessage(std::string_view steamID, const Error& error);
bool isUploadFailedMessage(std::string_view message);

// The save folder could not be read: "scan: <error>" for the folder tree,
// "batching for <steam ID>: <error>" for an account's files.
std::string scanFailedMessage(const Error& error);
std::string batchingFailedMessage(std::string_view steamID, const Error& error);
bool isSaveFolderFailedMessage(std::string_view message);

// A pass that found no run files at all: "no run files under <root>".
std::string noRunFilesMessage(std::string_view root);
bool isNoRunFilesMessage(std::string_view message);

// Watch mode begins, after the first pass: "watching <root> every <interval>".
// The interval is checked only after this line, so it may be one that razuviz
// then refuses.
std::string watchingMessage(std::string_view root, Duration interval);
bool isWatchingMessage(std::string_view message);
// The interval of a "watching" message when it reads as a positive duration.
std::optional<Duration> watchingInterval(std::string_view message);
// The save folder of a "watching" message; nullopt for another message.
std::optional<std::string_view> watchingRoot(std::string_view message);

// The record of finished runs was read at the start: "read the record of
// finished runs from <file>: <n> finished, <r> rejected, <c> changed or gone".
std::string recordReadMessage(std::string_view file, size_t finished, size_t rejected,
                              size_t changed);
// The finished runs of such a message, which the first pass does not send
// again; nullopt for another message.
std::optional<int> recordedFinishedRuns(std::string_view message);

// razuviz asked to stop (SIGTERM, Ctrl+C, its stop event) has closed its record and ends
// with status 0: "stopped on request".
std::string stoppedMessage();
bool isStoppedMessage(std::string_view message);

// The refusals of settings that cannot run, logged just before razuviz ends:
// "could not determine the save directory; pass -save-root" (exit status 1)
// and "cannot watch with interval <d>: it must be positive" (exit status 2).
std::string noSaveRootMessage();
std::string intervalRefusalMessage(Duration interval);
bool isSettingsRefusal(std::string_view message);

// The option parser's lines (OptionSet in src/options.h makes them), written
// plain, without a time: a failure ("flag provided but not defined: -x", ...),
// then the usage listing, which alone answers -h. A failure is recognised by
// the start that OptionSet makes its message from (optionFailureStart).
std::optional<OptionFailure> optionFailureOf(std::string_view line);
bool isOptionFailure(std::string_view line);
bool isUsageListingStart(std::string_view line);
