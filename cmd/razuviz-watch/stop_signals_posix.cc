#include "stop_signals_posix.h"

#include <atomic>

namespace {

// A signal handler can reach nothing but these.
std::atomic<pid_t> target{0};
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void askToStop(int) {
  stopRequested.store(true);
  // At once, even while a notice is on its way: razuviz need not wait for the desktop.
  pid_t child = target.load();
  if (child > 0) ::kill(child, SIGTERM);
}

}  // namespace

namespace stop_signals {

sigset_t set() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : kStopSignals) sigaddset(&signals, signal);
  return signals;
}

void install() {
  struct sigaction action {};
  action.sa_handler = askToStop;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

void setTarget(pid_t child) { target.store(child); }

bool requested() { return stopRequested.load(); }

}  // namespace stop_signals
