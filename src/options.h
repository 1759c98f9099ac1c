// The command-line parser: text, boolean and duration options, the usage
// listing, requests for help and the fixed failure messages.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "duration.h"

// The ways reading the arguments can fail, each with a message line of its own.
enum class OptionFailure {
  kBadSyntax,     // "bad flag syntax: <argument>"
  kUndefined,     // "flag provided but not defined: -<name>"
  kMissingValue,  // "flag needs an argument: -<name>"
  kBadBoolean,    // "invalid boolean value <value, quoted> for -<name>: parse error"
  kBadValue,      // "invalid value <value, quoted> for flag -<name>: parse error"
};
inline constexpr std::array<OptionFailure, 5> kOptionFailures{
    OptionFailure::kBadSyntax, OptionFailure::kUndefined, OptionFailure::kMissingValue,
    OptionFailure::kBadBoolean, OptionFailure::kBadValue};

// How every message of the kind begins: OptionSet makes its messages from it, and a program
// that reads another's output recognises them by it.
std::string_view optionFailureStart(OptionFailure failure);

class OptionSet {
 public:
  // `program` is the first element of the argument vector, as invoked.
  explicit OptionSet(std::string program);

  // Each option writes its default into the target at once.
  void addText(const std::string& name, std::string* target, const std::string& defaultValue,
               const std::string& help);
  void addBool(const std::string& name, bool* target, bool defaultValue, const std::string& help);
  void addDuration(const std::string& name, Duration* target, Duration defaultValue,
                   const std::string& help);

  enum class Outcome { kParsed, kHelp, kFailed };

  // What reading the arguments came to, and what to print for it.
  struct Parsed {
    Outcome outcome = Outcome::kParsed;
    std::string output;   // kHelp: the usage listing; kFailed: the message line, then the listing
    std::string message;  // kFailed: the message line alone, without its line feed
  };

  // Reads the arguments after the program's name into the options' targets,
  // up to the first that is not an option or "--". The first problem ends it.
  Parsed parse(const std::vector<std::string>& args);

  // "Usage of <program>:" and one entry per option in byte order of names.
  std::string usage() const;

 private:
  struct Option {
    std::string name;
    std::variant<std::string*, bool*, Duration*> target;  // also tells the option's kind
    std::string help;
    std::string defaultText;  // as listed; empty when no default is shown
  };
  const Option* find(const std::string& name) const;

  // A name no option has: a request for help, or a failure.
  Parsed undefined(const std::string& name) const;
  // The message line, then the listing.
  Parsed failed(std::string message) const;
  // Stores the value in the option's target; the failure message when it
  // does not read as the option's kind. Only a boolean may have no value.
  static std::optional<std::string> storeValue(const Option& option,
                                               const std::optional<std::string>& value);

  std::string program_;
  std::vector<Option> options_;
};
