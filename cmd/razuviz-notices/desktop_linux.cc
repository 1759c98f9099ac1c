#include "desktop_linux.h"

#include <sys/stat.h>

#include <string>
#include <utility>

#include "format.h"
#include "platform.h"

namespace {

bool isSocket(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

Desktop::Desktop(const EnvLookup& env) {
  Result<std::string> address = sessionBusAddress(env, isSocket);
  if (!address) {
    turnOff(address.error());
    return;
  }
  Result<SessionBus> bus = SessionBus::connect(*address);
  if (!bus) {
    turnOff(bus.error());
    return;
  }
  bus_.emplace(std::move(*bus));
}

bool Desktop::show(const TrayNotification& notice) {
  if (!bus_) return false;
  Status sent = bus_->notify(notifyCall(notice));
  if (!sent) turnOff(sent.error());
  return sent.ok();
}

void Desktop::turnOff(const Error& why) {
  bus_.reset();
  platform::writeStderr(format("notices: off (%s)\n", why.message()));
}
