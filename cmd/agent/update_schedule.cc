/*
 * Works out when the next update check is due: a random 5 to 60 minutes after the start, a day
 * after a success, sooner after a failure.
 */
#include "update_schedule.h"

#include <algorithm>
#include <cstdint>

#include "platform.h"

namespace {

using std::chrono::hours;
using std::chrono::minutes;

constexpr minutes kFirstDelay{5};
constexpr minutes kFirstSpread{55};
constexpr hours kDaily{24};
constexpr minutes kFirstRetry{30};

}  // namespace

double randomStartFraction() {
  uint32_t bits = 0;
  // Without random bytes the middle is taken: 5 + 27.5 minutes after the start.
  if (!platform::randomBytes(reinterpret_cast<uint8_t*>(&bits), sizeof bits)) return 0.5;
  return static_cast<double>(bits) / UINT32_MAX;
}

UpdateSchedule::UpdateSchedule(TimePoint start, double random01) {
  random01 = std::clamp(random01, 0.0, 1.0);
  auto spread = std::chrono::duration_cast<TimePoint::duration>(kFirstSpread * random01);
  next_ = start + kFirstDelay + spread;
}

void UpdateSchedule::checked(TimePoint now, bool succeeded) {
  if (succeeded) {
    failures_ = 0;
    next_ = now + kDaily;
    return;
  }
  if (failures_ < 64) ++failures_;
  // 30 min, 1 h, 2 h, ... up to a day; doubled no further once past it, so no overflow.
  TimePoint::duration wait = kFirstRetry;
  // The third failure in a row waits 2 hours; the seventh reaches 32 hours, which the next line
  // cuts to 24.
  for (int n = 1; n < failures_ && wait < kDaily; ++n) wait *= 2;
  next_ = now + std::min<TimePoint::duration>(wait, kDaily);
}
