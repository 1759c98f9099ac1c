// Other programs razuviz-watch asks (systemctl, journalctl, razuviz -h): run
// to their end with what they write read back.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CommandOutput {
  int status = 127;    // the exit status; 127 when it could not start, 128+signal
  std::string output;  // standard output (and standard error when asked), at most kMaxOutput
};

inline constexpr size_t kMaxCommandOutput = size_t{32} * 1024 * 1024;

// Runs `command` (looked up in PATH) with standard input from /dev/null and
// standard error to /dev/null, or into the output with `withErrors`.
CommandOutput runCommand(const std::vector<std::string>& command, bool withErrors = false);

// Runs `command` (looked up in PATH) on our own standard input, output and
// error, as a shell runs a program: its exit status (127 when it could not
// start, 128+signal).
int runInTheOpen(const std::vector<std::string>& command);

// Whether `name` is a program on PATH (command -v).
bool onPath(const std::string& name);

// The defaults of a program's options as `program -h` lists them (usageDefault):
// the listing is asked for once, when the first default is wanted.
class ProgramDefaults {
 public:
  explicit ProgramDefaults(std::string program) : program_(std::move(program)) {}

  // The default of option -name.
  std::string of(const std::string& name);

 private:
  std::string program_;
  std::optional<std::string> usage_;
};
