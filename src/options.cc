#include "options.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "format.h"
#include "quote.h"
#include "url.h"

namespace {

// The message of a failure: its start, then what it is about.
std::string failureMessage(OptionFailure failure, std::string_view about) {
  return std::string(optionFailureStart(failure)) + std::string(about);
}

// The message of a value that does not read as its option's kind. A URL's password in it is
// shown as "***": an endpoint given after the wrong option must not put one in a log.
std::string badValueMessage(OptionFailure failure, std::string_view value, std::string_view name) {
  std::string_view flag = failure == OptionFailure::kBadValue ? "flag " : "";
  return format("%s%q for %s-%s: %v", optionFailureStart(failure), redactPassword(value), flag,
                name, "parse error");
}

std::optional<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue{"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse{"0", "f", "F", "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) return true;
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) return false;
  return std::nullopt;
}

// One argument read as an option: "-name", "--name", "-name=value" or
// "--name=value".
struct OptionArgument {
  enum class Kind { kEndOfOptions, kOption, kBadSyntax };
  Kind kind = Kind::kEndOfOptions;
  std::string name;
  std::optional<std::string> value;  // what follows the first '='
};

// A plain argument, "-" and "--" end the options.
OptionArgument lexArgument(const std::string& arg) {
  using Kind = OptionArgument::Kind;
  if (arg.size() < 2 || arg[0] != '-') return {};
  size_t dashes = arg[1] == '-' ? 2 : 1;
  if (arg.size() == 2 && dashes == 2) return {};  // "--" ends the options
  std::string name = arg.substr(dashes);
  if (name.empty() || name[0] == '-' || name[0] == '=') return {Kind::kBadSyntax, "", std::nullopt};
  size_t eq = name.find('=');
  if (eq == std::string::npos) return {Kind::kOption, std::move(name), std::nullopt};
  return {Kind::kOption, name.substr(0, eq), name.substr(eq + 1)};
}

bool isHelpRequest(const std::string& name) { return name == "h" || name == "help"; }

std::optional<std::string> assignBool(bool* target, const std::string& name,
                                      const std::optional<std::string>& value) {
  std::optional<bool> flag = value ? parseBool(*value) : true;
  if (!flag) return badValueMessage(OptionFailure::kBadBoolean, *value, name);
  *target = *flag;
  return std::nullopt;
}

std::optional<std::string> assignDuration(Duration* target, const std::string& name,
                                          const std::string& value) {
  std::optional<Duration> duration = parseDuration(value);
  if (!duration) return badValueMessage(OptionFailure::kBadValue, value, name);
  *target = *duration;
  return std::nullopt;
}

}  // namespace

std::string_view optionFailureStart(OptionFailure failure) {
  switch (failure) {
    case OptionFailure::kBadSyntax:
      return "bad flag syntax: ";
    case OptionFailure::kUndefined:
      return "flag provided but not defined: -";
    case OptionFailure::kMissingValue:
      return "flag needs an argument: -";
    case OptionFailure::kBadBoolean:
      return "invalid boolean value ";
    case OptionFailure::kBadValue:
      return "invalid value ";
  }
  return "";
}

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
  options_.push_back(
      {name, target, help, defaultValue == Duration::zero() ? "" : formatDuration(defaultValue)});
}

const OptionSet::Option* OptionSet::find(const std::string& name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

OptionSet::Parsed OptionSet::parse(const std::vector<std::string>& args) {
  for (size_t next = 0; next < args.size();) {
    const std::string& arg = args[next];
    OptionArgument lexed = lexArgument(arg);
    if (lexed.kind == OptionArgument::Kind::kEndOfOptions) break;
    ++next;
    if (lexed.kind == OptionArgument::Kind::kBadSyntax) {
      return failed(failureMessage(OptionFailure::kBadSyntax, arg));
    }
    const Option* option = find(lexed.name);
    if (!option) return undefined(lexed.name);

    // A boolean never takes the next argument, so "-watch false" leaves
    // "false" as a plain argument.
    if (!lexed.value && !std::holds_alternative<bool*>(option->target)) {
      if (next == args.size()) {
        return failed(failureMessage(OptionFailure::kMissingValue, lexed.name));
      }
      lexed.value = args[next++];
    }
    if (std::optional<std::string> problem = storeValue(*option, lexed.value))
      return failed(*problem);
  }
  return {};
}

OptionSet::Parsed OptionSet::undefined(const std::string& name) const {
  if (isHelpRequest(name)) return {Outcome::kHelp, usage(), ""};
  return failed(failureMessage(OptionFailure::kUndefined, name));
}

OptionSet::Parsed OptionSet::failed(std::string message) const {
  std::string output = message + "\n" + usage();
  return {Outcome::kFailed, std::move(output), std::move(message)};
}

std::optional<std::string> OptionSet::storeValue(const Option& option,
                                                 const std::optional<std::string>& value) {
  if (auto* flagTarget = std::get_if<bool*>(&option.target)) {
    return assignBool(*flagTarget, option.name, value);
  }
  if (auto* textTarget = std::get_if<std::string*>(&option.target)) {
    **textTarget = *value;
    return std::nullopt;
  }
  return assignDuration(std::get<Duration*>(option.target), option.name, *value);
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
