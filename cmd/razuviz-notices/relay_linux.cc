#include "relay_linux.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "format.h"
#include "line_splitter.h"
#include "platform.h"

namespace {

// How often the clock is looked at while the child is silent: well within the
// minutes TrayState reckons in.
constexpr Duration kTick = 15 * kSecond;
// A longer line goes on in pieces of this size (as the journal cuts them anyway).
constexpr size_t kMaxLine = size_t{64} * 1024;

void deliver(NoticeWatch& watch, Desktop& desktop, const std::optional<std::string>& marker) {
  for (const TrayNotification& notice : watch.takeNotices()) {
    // Told once: the marker goes only when the desktop has shown it.
    if (desktop.show(notice) && marker && isWorksNotice(notice)) std::remove(marker->c_str());
  }
}

}  // namespace

std::optional<std::string> justInstalledMarker(const EnvLookup& env) {
  std::optional<std::string> stateDir = env("RAZUVIZ_STATE_DIR");
  if (!stateDir || stateDir->empty()) return std::nullopt;
  return *stateDir + "/just-installed";
}

LocalSeconds localNow() { return localSeconds(platform::localTime()).value_or(0); }

int relay(ChildProcess& child, NoticeWatch& watch, Desktop& desktop,
          const std::optional<std::string>& marker) {
  LineSplitter lines(kMaxLine, [&](std::string_view line) {
    platform::writeStderr(line);
    watch.see(line);
  });
  for (;;) {
    Result<ChildProcess::Output> output = child.read(kTick);
    if (!output) {
      platform::writeStderr(format("razuviz-notices: %s\n", output.error().message()));
      break;
    }
    lines.feed(output->bytes);
    watch.tick(localNow());
    deliver(watch, desktop, marker);
    if (output->ended) break;
  }
  lines.finish();
  int status = child.wait();
  watch.ended(static_cast<uint32_t>(status));
  deliver(watch, desktop, marker);
  return status;
}
