// Whole listings and whole files, for tests that look at what the platform layer reads. The
// program itself visits listings entry by entry and reads files in pieces.
#pragma once

#include <string>
#include <vector>

#include "error.h"

// platform::DirEntryView, kept.
struct DirEntry {
  std::string name;
  bool isDir = false;
  bool isLink = false;
};

// platform::visitDir's listing, kept: when the listing fails half-way, `entries` holds
// what was read and `status` says why.
struct DirListing {
  std::vector<DirEntry> entries;
  Status status;
};

DirListing listDir(const std::string& path);

// Appends the whole file to `out` ("open <path>: ..." or "read <path>: ..."), through
// platform::InputFile.
Status appendFile(const std::string& path, std::string& out);
