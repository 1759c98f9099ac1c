// Finding each account's run files under the save root.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "name_set.h"

// Whether a folder name is an account's: exactly 17 ASCII digits, nothing else.
bool isSteamID(std::string_view name);

// The paths discover(root, ...) can give: <root>/steam/<Steam
// ID>/profile*/saves/history/<name>.run, joined as discovery joins them. A path read back from
// elsewhere is checked against it before it is used.
class RunPathShape {
 public:
  explicit RunPathShape(const std::string& root);
  bool fits(std::string_view path) const;
  // The same check in two halves, for many names of one folder: fits(folder + name) is
  // fitsFolder(folder) && fitsName(name), where `folder` runs up to and with its last separator.
  bool fitsFolder(std::string_view folder) const;
  bool fitsName(std::string_view name) const;

 private:
  std::string steamDir_;
  std::string_view forbidden_;  // what no part of a path holds, but the separator
};

// Steam ID -> the account's unfinished run-file paths, sorted in ascending byte
// order of the whole path; an account whose run files are all finished has an
// empty list, one without run files no entry.
using DiscoveryResult = std::map<std::string, std::vector<std::string>>;

// The names already finished in a run-file folder, or nullptr when none are: discovery asks once
// per folder and never learns who keeps the record.
using FinishedLookup = std::function<const NameSet*(std::string_view folder)>;

// Lists <root>/steam and searches every account folder's profiles for run
// files, leaving out those `finishedIn` names. Only the listing of the
// steam folder can fail ("reading %s: %w").
Result<DiscoveryResult> discover(const std::string& root, const FinishedLookup& finishedIn);
