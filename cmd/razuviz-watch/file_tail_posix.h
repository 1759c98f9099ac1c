// Small files read whole, large ones by their end: /proc's files, the note
// of where razuviz's lines go, and those lines. With read(2) rather than
// iostreams, which would add a third to the static program's size.
#pragma once

#include <cstddef>
#include <string>

// The last `limit` bytes of the file at `path` (all of a smaller one); empty
// when it cannot be read.
std::string readFileTail(const std::string& path, size_t limit);
