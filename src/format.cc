#include "format.h"

#include <string>
#include <utility>
#include <variant>

#include "quote.h"

namespace {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

std::string wordCountsForm(const WordCounts& counts) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [word, count] : counts) {
    if (!first) out += ' ';
    first = false;
    out += word;
    out += ':';
    out += std::to_string(count);
  }
  out += ']';
  return out;
}

// What %v prints for the argument.
std::string defaultForm(const FormatArg& arg) {
  return std::visit(Overload{
                        [](std::string_view text) { return std::string(text); },
                        [](int64_t n) { return std::to_string(n); },
                        [](const Error* error) { return error->message(); },
                        [](const WordCounts* counts) { return wordCountsForm(*counts); },
                    },
                    arg.get());
}

// What the verb prints for its argument; an unknown verb is marked.
std::string verbForm(char verb, const FormatArg& arg) {
  switch (verb) {
    case 'q':
      if (auto* text = std::get_if<std::string_view>(&arg.get())) return quote(*text);
      return defaultForm(arg);
    case 's':
    case 'd':
    case 'v':
    case 'w':
      return defaultForm(arg);
    default:
      return std::string("%!") + verb + '(' + defaultForm(arg) + ')';
  }
}

// The error the argument holds; nullptr for any other kind.
const Error* errorIn(const FormatArg& arg) {
  auto* error = std::get_if<const Error*>(&arg.get());
  return error ? *error : nullptr;
}

struct Formatted {
  std::string text;
  const Error* cause = nullptr;  // the first error that a %w consumed, if any
};

// Formats and reports the first error argument consumed by %w, if any.
Formatted formatWithCause(std::string_view format, std::initializer_list<FormatArg> args) {
  Formatted out;
  out.text.reserve(format.size() + 32);
  const FormatArg* next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out.text += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out.text += '%';
    } else if (next == args.end()) {
      out.text += std::string("%!") + verb + "(MISSING)";
    } else {
      const FormatArg& arg = *next++;
      if (verb == 'w' && !out.cause) out.cause = errorIn(arg);
      out.text += verbForm(verb, arg);
    }
  }
  return out;
}

}  // namespace

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  return formatWithCause(format, args).text;
}

Error errorfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  Formatted formatted = formatWithCause(format, args);
  if (formatted.cause) return Error(std::move(formatted.text), *formatted.cause);
  return Error(std::move(formatted.text));
}
