// The option parser on any argument vector (arguments split at NUL bytes),
// with the program's kinds of options: no crash, an outcome that matches
// its output, and output no longer than the usage plus a bounded echo of
// the arguments.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "options.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  for (std::string_view part : splitAtNUL(asText(data, size))) args.emplace_back(part);

  std::string endpoint, nickname;
  bool watch = false;
  Duration interval{};
  OptionSet options("razuviz");
  options.addText("endpoint", &endpoint, "http://127.0.0.1/up", "upload endpoint");
  options.addText("nickname", &nickname, "", "nickname");
  options.addBool("watch", &watch, false, "keep running");
  options.addDuration("interval", &interval, 60 * kSecond, "poll interval");
  const std::string usage = options.usage();

  const auto [outcome, output, message] = options.parse(args);
  switch (outcome) {
    case OptionSet::Outcome::kParsed:
      require(output.empty() && message.empty());
      // A text option holds its default or one argument.
      require(endpoint == "http://127.0.0.1/up" || endpoint.size() <= size);
      require(nickname.size() <= size);
      break;
    case OptionSet::Outcome::kHelp:
      require(output == usage);
      break;
    case OptionSet::Outcome::kFailed:
      // One message line that quotes one argument (at most 10 bytes a byte
      // when escaped), then the usage.
      require(output == message + "\n" + usage);
      require(output.size() <= usage.size() + 10 * size + 100);
      break;
  }
  return 0;
}
