// Finding each account's run files under the save root.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "run_book.h"

// Whether a folder name is an account's: exactly 17 ASCII digits, nothing else.
bool isSteamID(std::string_view name);

// Steam ID -> the account's unfinished run-file paths, sorted in ascending byte
// order of the whole path; an account whose run files are all finished has an
// empty list, one without run files no entry.
using DiscoveryResult = std::map<std::string, std::vector<std::string>>;

// Lists <root>/steam and searches every account folder's profiles for run
// files, leaving out those the book has finished. Only the listing of the
// steam folder can fail ("reading %s: %w").
Result<DiscoveryResult> discover(const std::string& root, const RunBook& book);

// The same with nothing finished yet.
Result<DiscoveryResult> discover(const std::string& root);
