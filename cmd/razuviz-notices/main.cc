// razuviz-notices PROGRAM ARGS...: runs razuviz for the Linux user unit and
// tells the desktop what the Windows agent's icon would.
#include <stdlib.h>

#include <string>
#include <vector>

#include "child_command.h"
#include "desktop_linux.h"
#include "endpoint_argument.h"
#include "handoff.h"
#include "notice_watch.h"
#include "platform.h"
#include "relay_linux.h"
#include "save_root.h"
#include "stop_signals_posix.h"

namespace {

// A marker that names a file that is there: this is the first start after install.
bool isPresent(const std::optional<std::string>& marker) {
  return marker && platform::fileSize(*marker).ok();
}

}  // namespace

int main(int argc, char** argv) {
  // From the start: a stop that comes before razuviz does is passed on to it.
  stop_signals::install();
  // The endpoint's password is hidden here too: ps shows this process's arguments as well,
  // should it come on our command line; razuviz's never holds it.
  std::vector<std::string> args = takeArguments(argc, argv);
  if (args.size() < 2) {
    platform::writeStderr("usage: razuviz-notices PROGRAM [ARGS...]\n");
    return 2;
  }
  ArgumentsHandoff command = withoutEndpointPasswords({args.begin() + 1, args.end()});
  // Without a password of its own the environment goes on as it is: razuviz-watch may have
  // put the player's there.
  if (!command.password.empty()) {
    ::setenv(std::string(kPasswordVariable).c_str(), command.password.c_str(), 1);
  }
  std::optional<std::string> marker = justInstalledMarker(platform::getEnv);
  bool justInstalled = isPresent(marker);
  NoticeWatch watch(justInstalled, localNow());
  Desktop desktop(platform::getEnv);
  SaveRootFollow follow(takesDefaultSaveRoot(command.args),
                        {defaultSaveRoot, platform::isDirectory});
  RelayPlan plan{std::move(command.args), justInstalled ? marker : std::nullopt};
  return relay(plan, watch, desktop, follow);
}
