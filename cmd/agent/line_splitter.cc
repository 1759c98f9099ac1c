#include "line_splitter.h"

#include <algorithm>
#include <utility>

LineSplitter::LineSplitter(size_t maxLine, Sink sink)
    : maxLine_(std::max<size_t>(maxLine, 1)), sink_(std::move(sink)) {}

void LineSplitter::emit(std::string_view piece) {
  std::string line(piece);
  if (line.empty() || line.back() != '\n') line += '\n';
  sink_(line);
}

void LineSplitter::feed(std::string_view bytes) {
  // pending_ holds less than maxLine_ bytes between the steps.
  while (!bytes.empty()) {
    if (justCut_ && bytes.front() == '\n') {
      // The line feed of a line that was cut exactly at the limit: the cut
      // piece had one already.
      bytes.remove_prefix(1);
      justCut_ = false;
      continue;
    }
    justCut_ = false;
    size_t room = maxLine_ - pending_.size();
    size_t end = bytes.find('\n');
    if (end != std::string_view::npos && end < room) {
      pending_.append(bytes.substr(0, end + 1));
      bytes.remove_prefix(end + 1);
      sink_(pending_);
      pending_.clear();
      continue;
    }
    size_t take = std::min(room, bytes.size());
    pending_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (pending_.size() == maxLine_) {
      emit(pending_);
      pending_.clear();
      justCut_ = true;
    }
  }
}

void LineSplitter::finish() {
  if (!pending_.empty()) emit(pending_);
  pending_.clear();
  justCut_ = false;
}
