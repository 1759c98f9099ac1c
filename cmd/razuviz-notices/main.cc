// razuviz-notices PROGRAM ARGS...: runs razuviz for the Linux user unit and
// tells the desktop what the Windows agent's icon would.
#include <string>
#include <vector>

#include "child_process_posix.h"
#include "desktop_linux.h"
#include "endpoint_argument.h"
#include "notice_watch.h"
#include "platform.h"
#include "relay_linux.h"

namespace {

// A marker that names a file that is there: this is the first start after install.
bool isPresent(const std::optional<std::string>& marker) {
  return marker && platform::fileSize(*marker).ok();
}

}  // namespace

int main(int argc, char** argv) {
  // The endpoint's password is hidden here too: ps shows this process's arguments as well.
  std::vector<std::string> args = takeArguments(argc, argv);
  if (args.size() < 2) {
    platform::writeStderr("usage: razuviz-notices PROGRAM [ARGS...]\n");
    return 2;
  }
  std::vector<std::string> command(args.begin() + 1, args.end());
  Result<ChildProcess> child = ChildProcess::start(command);
  if (!child) {
    platform::writeStderr("razuviz-notices: " + child.error().message() + "\n");
    return 127;  // as a shell's for a program it cannot run
  }
  std::optional<std::string> marker = justInstalledMarker(platform::getEnv);
  NoticeWatch watch(isPresent(marker), localNow());
  Desktop desktop(platform::getEnv);
  return relay(*child, watch, desktop, isPresent(marker) ? marker : std::nullopt);
}
