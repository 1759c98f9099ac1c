// The desktop's notices as razuviz-watch shows them: through the session bus
// when one offers the notification service; otherwise, or once a notice could
// not be shown, off for good, said once: "notices: off (<why>)". A withdrawal
// takes down the notice it names, when the desktop still shows one.
#pragma once

#include <optional>

#include "agent_state.h"
#include "env.h"
#include "error.h"
#include "notify_call.h"
#include "session_bus_linux.h"

class Desktop {
 public:
  // Connects to the session bus the environment names.
  explicit Desktop(const EnvLookup& env);

  // Shows the notice, or takes down the one a withdrawal names; false when
  // notices are off or there was nothing to take down.
  bool show(const AgentNotice& notice);

 private:
  bool withdraw(const AgentNotice& withdrawal);
  void turnOff(const Error& why);

  std::optional<SessionBus> bus_;
  ShownNotices shown_;
};
