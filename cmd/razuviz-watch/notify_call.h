// What razuviz-watch says to the desktop's notification service
// (org.freedesktop.Notifications on the session bus), worked out apart from
// the bus itself: the Notify call for a notice, the CloseNotification call
// for a withdrawal, and where the bus is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent_state.h"
#include "env.h"
#include "error.h"

// The arguments of Notify(app_name s, replaces_id u, app_icon s, summary s,
// body s, actions as, hints a{sv}, expire_timeout i); no actions, and the one
// hint "urgency" (a byte).
struct NotifyCall {
  std::string appName;
  uint32_t replacesID = 0;  // a new notification, replacing none
  std::string appIcon;
  std::string summary;
  std::string body;
  uint8_t urgency = 1;         // 0 low, 1 normal, 2 critical
  int32_t expireTimeout = -1;  // the service's own

  bool operator==(const NotifyCall&) const = default;
};

inline constexpr std::string_view kNotificationsService = "org.freedesktop.Notifications";
inline constexpr std::string_view kNotificationsPath = "/org/freedesktop/Notifications";

NotifyCall notifyCall(const AgentNotice& notice);

// The argument of CloseNotification(id u): the notice that Notify answered
// with `id` is taken down.
struct CloseCall {
  uint32_t id = 0;

  bool operator==(const CloseCall&) const = default;
};

// The notices the service shows, by title: a withdrawal names a title, the
// service an ID.
class ShownNotices {
 public:
  // Notify answered `id` for a notice titled `title`.
  void shown(const std::string& title, uint32_t id);
  // The call that takes down the notice `withdrawal` names, the last one shown
  // under its title, which is then forgotten; nullopt when none is shown.
  std::optional<CloseCall> closeCall(const AgentNotice& withdrawal);

 private:
  std::map<std::string, uint32_t> ids_;
};

// The text with &, < and > written as entities: a service may read the body
// as markup, where a refused option's own text must show as it is.
std::string escapeMarkup(std::string_view text);

// A value in a D-Bus address (a socket's path): bytes other than letters,
// digits and "-_/.\\*" as %XX.
std::string escapeBusAddressValue(std::string_view value);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket that a
// systemd user manager opens at $XDG_RUNTIME_DIR/bus, when `isSocket` finds it
// there. Fails saying why there is none.
Result<std::string> sessionBusAddress(const EnvLookup& env,
                                      const std::function<bool(const std::string&)>& isSocket);
