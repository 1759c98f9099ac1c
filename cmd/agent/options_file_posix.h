// The options file read from disk for parseOptionsFile (options_file.h): the
// checks that come before a byte of it is read as options.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "options_file.h"

// ${XDG_CONFIG_HOME:-$HOME/.config}/razuviz/options.
std::string optionsFilePath();

// The words of the file at `path`; none when it is surely not there (the
// nearest folder above it that exists can be searched: behind one that cannot
// be, it may well be). An Error whose message is the reason alone: the
// system's ("Permission denied"), "it is not a file", the size or the rules'.
Result<std::vector<OptionWord>> readOptionsFile(const std::string& path);

// Whether the file at `path` is surely not there, as readOptionsFile decides.
bool optionsFileAbsent(const std::string& path);
