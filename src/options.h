// The command-line parser: text, boolean and duration options, the usage
// listing, requests for help and the fixed failure messages.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "duration.h"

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

  // Reads the arguments after the program's name. For Help, `output` receives
  // the usage listing; for Failed, the message line and then the listing.
  Outcome parse(const std::vector<std::string>& args, std::string* output);

  // "Usage of <program>:" and one entry per option in byte order of names.
  std::string usage() const;

  // Whether a line is one of parse's failure messages.
  static bool isFailureMessage(std::string_view line);

 private:
  struct Option {
    std::string name;
    std::variant<std::string*, bool*, Duration*> target;  // also tells the option's kind
    std::string help;
    std::string defaultText;  // as listed; empty when no default is shown
  };
  const Option* find(const std::string& name) const;

  std::string program_;
  std::vector<Option> options_;
};
