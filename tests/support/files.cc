#include "files.h"

#include <cstdint>

#include "platform.h"

DirListing listDir(const std::string& path) {
  DirListing listing;
  listing.status = platform::visitDir(path, [&](const platform::DirEntryView& entry) {
    listing.entries.push_back(DirEntry{std::string(entry.name), entry.isDir, entry.isLink});
  });
  return listing;
}

Status appendFile(const std::string& path, std::string& out) {
  Result<platform::InputFile> file = platform::InputFile::open(path);
  if (!file.ok()) return file.error();
  char buf[64 * 1024];
  for (int64_t offset = 0;;) {
    Result<size_t> n = file->readAt(offset, buf, sizeof buf);
    if (!n.ok()) return n.error();
    if (*n == 0) return Status();
    out.append(buf, *n);
    offset += static_cast<int64_t>(*n);
  }
}
