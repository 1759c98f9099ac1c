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

bool Desktop::show(const AgentNotice& notice) {
  if (!bus_) return false;
  if (notice.withdrawal) return withdraw(notice);
  Result<uint32_t> id = bus_->notify(notifyCall(notice));
  if (!id) {
    turnOff(id.error());
    return false;
  }
  shown_.shown(notice.title, *id);
  return true;
}

bool Desktop::withdraw(const AgentNotice& withdrawal) {
  std::optional<CloseCall> call = shown_.closeCall(withdrawal);
  if (!call) return false;
  // An error answer means the notice is gone already (the player closed it); a
  // service that went away is found by the next notice.
  return bus_->close(*call).ok();
}

void Desktop::turnOff(const Error& why) {
  bus_.reset();
  platform::writeStderr(format("notices: off (%s)\n", why.message()));
}
