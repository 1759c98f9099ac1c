#include "options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "format.h"
#include "quote.h"

namespace {

std::optional<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

// How each of parse's failure messages begins.
constexpr std::array<std::string_view, 5> kFailureStarts{
    "bad flag syntax: ", "flag provided but not defined: -", "invalid boolean value ",
    "flag needs an argument: -", "invalid value "};

}  // namespace

OptionSet::OptionSet(std::string program) : program_(std::move(program)) {}

void OptionSet::addText(const std::string& name, std::string* target,
                        const std::string& defaultValue, const std::string& help) {
  *target = defaultValue;
  options_.push_back({name, target, help, defaultValue.empty() ? "" : quote(defaultValue)});
}

void OptionSet::addBool(const std::string& name, bool* target, bool defaultValue,
                        const std::string& help) {
  *target = defaultValue;
  options_.push_back({name, target, help, defaultValue ? "true" : ""});
}

void OptionSet::addDuration(const std::string& name, Duration* target, Duration defaultValue,
                            const std::string& help) {
  *target = defaultValue;
  options_.push_back({name, target, help, defaultValue == 0 ? "" : formatDuration(defaultValue)});
}

const OptionSet::Option* OptionSet::find(const std::string& name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionSet::Outcome OptionSet::parse(const std::vector<std::string>& args, std::string* output) {
  output->clear();
  auto fail = [&](const std::string& message) {
    *output = message + "\n" + usage();
    return Outcome::kFailed;
  };

  for (size_t next = 0; next < args.size();) {
    const std::string& arg = args[next];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (arg.size() == 2 && dashes == 2) break;  // "--" ends the options
    ++next;

    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(format("bad flag syntax: %s", arg));
    }
    std::optional<std::string> value;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }

    const Option* option = find(name);
    if (!option) {
      if (name == "h" || name == "help") {
        *output = usage();
        return Outcome::kHelp;
      }
      return fail(format("flag provided but not defined: -%s", name));
    }

    if (auto* flagTarget = std::get_if<bool*>(&option->target)) {
      // A boolean never takes the next argument, so "-watch false" leaves
      // "false" as a plain argument.
      std::optional<bool> flag = value ? parseBool(*value) : true;
      if (!flag) {
        return fail(format("invalid boolean value %q for -%s: %v", *value, name, "parse error"));
      }
      **flagTarget = *flag;
      continue;
    }

    if (!value) {
      if (next == args.size()) return fail(format("flag needs an argument: -%s", name));
      value = args[next++];
    }
    if (auto* textTarget = std::get_if<std::string*>(&option->target)) {
      **textTarget = *value;
      continue;
    }
    std::optional<Duration> duration = parseDuration(*value);
    if (!duration) {
      return fail(format("invalid value %q for flag -%s: %v", *value, name, "parse error"));
    }
    *std::get<Duration*>(option->target) = *duration;
  }
  return Outcome::kParsed;
}

std::string OptionSet::usage() const {
  std::vector<const Option*> sorted;
  for (const Option& option : options_) sorted.push_back(&option);
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->name < b->name; });

  std::string out = format("Usage of %s:\n", program_);
  for (const Option* option : sorted) {
    out += "  -" + option->name;
    if (std::holds_alternative<std::string*>(option->target)) out += " string";
    if (std::holds_alternative<Duration*>(option->target)) out += " duration";
    out += "\n    \t" + option->help;
    if (!option->defaultText.empty()) out += format(" (default %s)", option->defaultText);
    out += "\n";
  }
  return out;
}

bool OptionSet::isFailureMessage(std::string_view line) {
  return std::ranges::any_of(kFailureStarts,
                             [&](std::string_view start) { return line.starts_with(start); });
}
