// Cuts a byte stream (razuviz's output and error, read from a pipe in pieces
// of any size) into whole lines, so that each reaches the log (or the
// journal) in one write and a rotation never splits one. A line longer than the limit is
// handed on in pieces of the limit, so memory stays bounded whatever comes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class LineSplitter {
 public:
  using Sink = std::function<void(std::string_view line)>;  // each ends with '\n'

  LineSplitter(size_t maxLine, Sink sink);

  void feed(std::string_view bytes);
  // The end of the stream: a last line without '\n' gets one.
  void finish();

 private:
  void emit(std::string_view piece);

  size_t maxLine_;
  Sink sink_;
  std::string pending_;
  bool justCut_ = false;
};
