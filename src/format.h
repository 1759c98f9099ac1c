// Messages made from a format text with placeholders:
//   %s text unchanged, %d decimal integer, %v default form (text, integer,
//   error message, counts by word), %q quoted text, %w the cause's message
//   (errors only; the cause stays attached), %% a percent sign.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "error.h"

// Counts by word, printed by %v as map[word:count ...] in byte order.
using WordCounts = std::map<std::string, int>;

class FormatArg {
 public:
  FormatArg(std::string_view text) : v_(text) {}
  FormatArg(const std::string& text) : v_(std::string_view(text)) {}
  FormatArg(const char* text) : v_(std::string_view(text)) {}
  FormatArg(int n) : v_(int64_t{n}) {}
  FormatArg(long n) : v_(int64_t{n}) {}
  FormatArg(long long n) : v_(int64_t{n}) {}
  FormatArg(unsigned n) : v_(int64_t{n}) {}
  FormatArg(unsigned long n) : v_(static_cast<int64_t>(n)) {}
  FormatArg(unsigned long long n) : v_(static_cast<int64_t>(n)) {}
  FormatArg(const Error& error) : v_(&error) {}
  FormatArg(const WordCounts& counts) : v_(&counts) {}

  const std::variant<std::string_view, int64_t, const Error*, const WordCounts*>& get() const {
    return v_;
  }

 private:
  std::variant<std::string_view, int64_t, const Error*, const WordCounts*> v_;
};

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatArgs(fmt, {FormatArg(args)...});
}

// An error whose message is the formatted text; the argument used by the
// first %w becomes its cause.
Error errorfArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  return errorfArgs(fmt, {FormatArg(args)...});
}
