#include "run_book_counts.h"

#include "name_set.h"

size_t finishedCount(const RunBook& book, std::initializer_list<std::string_view> folders) {
  size_t count = 0;
  for (std::string_view folder : folders) {
    if (const NameSet* finished = book.finishedIn(folder)) count += finished->size();
  }
  return count;
}

size_t rejectedCount(const RunBook& book, std::initializer_list<std::string_view> paths) {
  size_t count = 0;
  for (std::string_view path : paths) {
    if (book.rejections(path) > 0) ++count;
  }
  return count;
}
