#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform.h"
#include "stop_signal.h"

namespace {

// The one signal that the handler reaches; the handler only sets a flag and writes a byte.
std::atomic<StopSignal*> listening{nullptr};

void onStopSignal(int) {
  int saved = errno;
  if (StopSignal* stop = listening.load()) stop->request();
  errno = saved;
}

int descriptor(intptr_t end) { return static_cast<int>(end); }

}  // namespace

StopSignal::StopSignal() {
  int ends[2];
  // A pipe that cannot be made leaves the wait a plain sleep, ended by the flag's polling below.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_[0] = ends[0];
    wake_[1] = ends[1];
  }
}

StopSignal::~StopSignal() {
  // The handler stays, and does nothing from now on: a second SIGTERM (the unit's and the one
  // razuviz-watch passes on) must not cut the clean end short.
  StopSignal* self = this;
  listening.compare_exchange_strong(self, nullptr);
  for (intptr_t end : wake_) {
    if (end >= 0) close(descriptor(end));
  }
}

Status StopSignal::listenToSystem(const std::string&) {
  StopSignal* none = nullptr;
  if (!listening.compare_exchange_strong(none, this)) return Error("stop listen: already taken");
  struct sigaction action = {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT}) {
    if (sigaction(signal, &action, nullptr) != 0) {
      return platform::systemError("stop listen", errno);
    }
  }
  return {};
}

void StopSignal::request() {
  requested_.store(true);
  if (wake_[1] < 0) return;
  char byte = 1;
  // A full pipe already wakes the waiter: the byte may be dropped.
  ssize_t written = write(descriptor(wake_[1]), &byte, 1);
  (void)written;
}

bool StopSignal::requested() const { return requested_.load(); }

bool StopSignal::waitUntil(Clock::time_point deadline) const {
  using std::chrono::milliseconds;
  // Without a pipe, the flag is looked at every tenth of a second.
  constexpr milliseconds kWithoutPipe{100};
  constexpr milliseconds kLongestPoll{INT32_MAX};
  while (!requested()) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) return false;
    milliseconds timeout = std::min(left, wake_[0] < 0 ? kWithoutPipe : kLongestPoll);
    pollfd wake{.fd = descriptor(wake_[0]), .events = POLLIN, .revents = 0};
    (void)poll(&wake, wake_[0] < 0 ? 0 : 1, static_cast<int>(timeout.count()));
  }
  return true;
}

unsigned long currentProcessID() { return static_cast<unsigned long>(getpid()); }
