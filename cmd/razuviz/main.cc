// razuviz: uploads Brindlemoor run files to the scoring service.
#include <string>
#include <string_view>
#include <vector>

#include "driver.h"
#include "platform.h"
#include "url.h"

namespace {

// The index of the argument holding the endpoint's URL when `args[at]` names
// the option (-endpoint URL, -endpoint=URL, with one dash or two); 0 otherwise.
size_t endpointValueAt(const std::vector<std::string>& args, size_t at) {
  std::string_view arg = args[at];
  if (arg.starts_with("--")) arg.remove_prefix(1);
  if (arg == "-endpoint") return at + 1 < args.size() ? at + 1 : 0;
  return arg.starts_with("-endpoint=") ? at : 0;
}

// Other users see the arguments (ps) while razuviz runs: the endpoint's
// password shows as "***" once razuviz holds its own copy of them. An argument
// that only looks like the option (the value of another) is hidden all the
// same, which costs nothing: razuviz reads its copy.
template <typename Char>
std::vector<std::string> takeArguments(int argc, Char** argv) {
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  for (size_t at = 1; at < args.size(); ++at) {
    size_t value = endpointValueAt(args, at);
    if (value == 0) continue;
    std::string shown = redactPassword(args[value]);
    if (shown != args[value]) platform::hideArgumentSecret(argv, static_cast<int>(value), shown);
  }
  return args;
}

}  // namespace

#ifdef _WIN32
// wmain (linked with -municode) gets the arguments as UTF-16, so that any name survives.
int wmain(int argc, wchar_t** argv) { return runMain(takeArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return runMain(takeArguments(argc, argv)); }
#endif
