// The desktop's notices as razuviz-notices shows them: through the session bus
// when one offers the notification service; otherwise, or once a notice could
// not be shown, off for good, said once: "notices: off (<why>)".
#pragma once

#include <optional>

#include "env.h"
#include "error.h"
#include "session_bus_linux.h"
#include "tray_state.h"

class Desktop {
 public:
  // Connects to the session bus the environment names.
  explicit Desktop(const EnvLookup& env);

  // Shows the notice; false when notices are off.
  bool show(const TrayNotification& notice);

 private:
  void turnOff(const Error& why);

  std::optional<SessionBus> bus_;
};
