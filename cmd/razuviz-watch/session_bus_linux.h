// The desktop's notification service, reached through the system's own D-Bus
// library, libdbus-1.so.3, loaded when razuviz-watch starts: where it is
// missing, notices are off and nothing else changes, and the tarball's program
// needs no library beyond the C library to start.
#pragma once

#include <memory>
#include <string>

#include "error.h"
#include "notify_call.h"

class SessionBus {
 public:
  // An answer to Notify within this long, or the service is taken as gone.
  static constexpr int kReplyTimeoutMs = 10'000;

  // Loads the library and connects to the bus at `address`; fails saying why.
  static Result<SessionBus> connect(const std::string& address);

  SessionBus(SessionBus&& other) noexcept;
  SessionBus& operator=(SessionBus&&) = delete;
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();

  // Calls Notify and waits for the service's answer: the notice's ID.
  Result<uint32_t> notify(const NotifyCall& call);
  // Calls CloseNotification and waits for the answer. A service answers one
  // for a notice already gone (closed by the player) with an error.
  Status close(const CloseCall& call);

  struct Library;  // the library's few functions

 private:
  SessionBus(const Library* library, void* connection)
      : library_(library), connection_(connection) {}
  void dropIncoming();

  const Library* library_;
  void* connection_;  // a DBusConnection; null once moved from
};
