// Counting what a book holds, through its public API only, for tests that know every folder and
// path they booked. The program never counts: it asks about one file or one folder at a time.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "run_book.h"

// The finished names the book holds in these folders (a name finished twice is one).
size_t finishedCount(const RunBook& book, std::initializer_list<std::string_view> folders);

// How many of these paths have rejections counted.
size_t rejectedCount(const RunBook& book, std::initializer_list<std::string_view> paths);
