#include "format.h"

#include <optional>

#include "quote.h"

namespace {

template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

void appendDefault(std::string& out, const FormatArg& arg) {
  std::visit(Overload{
                 [&](std::string_view text) { out += text; },
                 [&](int64_t n) { out += std::to_string(n); },
                 [&](const Error* error) { out += error->message(); },
                 [&](const WordCounts* counts) {
                   out += "map[";
                   bool first = true;
                   for (const auto& [word, count] : *counts) {
                     if (!first) out += ' ';
                     first = false;
                     out += word;
                     out += ':';
                     out += std::to_string(count);
                   }
                   out += ']';
                 },
             },
             arg.get());
}

// Formats and reports the first argument consumed by %w, if any.
std::string formatWithCause(std::string_view format, std::initializer_list<FormatArg> args,
                            const Error** cause) {
  std::string out;
  out.reserve(format.size() + 32);
  const FormatArg* next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& arg = *next++;
    switch (verb) {
      case 'q':
        if (auto* text = std::get_if<std::string_view>(&arg.get())) {
          out += quote(*text);
        } else {
          appendDefault(out, arg);
        }
        break;
      case 'w':
        if (auto* error = std::get_if<const Error*>(&arg.get()); error && cause && !*cause) {
          *cause = *error;
        }
        appendDefault(out, arg);
        break;
      case 's':
      case 'd':
      case 'v':
        appendDefault(out, arg);
        break;
      default:
        out += "%!";
        out += verb;
        out += '(';
        appendDefault(out, arg);
        out += ')';
    }
  }
  return out;
}

}  // namespace

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  return formatWithCause(format, args, nullptr);
}

Error errorfArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  const Error* cause = nullptr;
  std::string message = formatWithCause(format, args, &cause);
  if (cause) return Error(std::move(message), *cause);
  return Error(std::move(message));
}
