// What --status and the watch mode read back from razuviz's lines (its
// journal, or the file they go to), by the recognisers of razuviz's contract
// (output_lines.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The last of razuviz's lines in `text` ("YYYY/MM/DD hh:mm:ss message") whose
// message `wanted` accepts, without its line end; nullopt when none does.
std::optional<std::string> lastLine(std::string_view text,
                                    const std::function<bool(std::string_view)>& wanted);

// A message that says how uploading goes: a batch answered ("uploaded as"), a
// batch not answered ("upload for"), a save folder that could not be read
// ("scan: ", "batching for ") or a pass that found no run files.
bool isResultMessage(std::string_view message);

// An "uploaded as" message.
bool isUploadedMessage(std::string_view message);

// The save folder of a "watching <root> every <interval>" line (the contract's
// watchingRoot); nullopt for another line.
std::optional<std::string> watchedRoot(std::string_view line);

// The time a line begins with, "YYYY/MM/DD hh:mm:ss"; empty for a line without one.
std::string lineTime(std::string_view line);

// The digits of a time, "2027/01/03 08:00:00" or "2027-01-03 08:00:00", as one
// number to compare; 0 for none.
long long timeNumber(std::string_view time);

// The default of option -name in razuviz's usage listing (razuviz -h): the
// line after "  -name ...", "(default VALUE)" or "(default "VALUE")" with its
// %q quoting undone; empty when none is given.
std::string usageDefault(std::string_view usage, std::string_view name);

// An endpoint as --status shows it: a password, even an empty one, as ***.
std::string shownEndpoint(const std::string& url);
