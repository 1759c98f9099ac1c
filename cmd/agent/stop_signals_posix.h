// The signals that ask razuviz-watch to stop: SIGTERM (systemd's stop of the
// unit), SIGINT (Ctrl+C) and SIGHUP (a closed terminal). Each is passed on to
// razuviz as SIGTERM, its own request to stop, and remembered, so that the
// relay waits a while for razuviz to end and then kills it.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace stop_signals {

// The three signals.
sigset_t set();

// Handles them from now on.
void install();

// The child that a request goes to from now on; 0 for none.
void setTarget(pid_t child);

// Whether one of them came.
bool requested();

}  // namespace stop_signals
