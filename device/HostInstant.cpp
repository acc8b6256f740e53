// Ticks to timespec, and the clocks in microseconds.
#include "device/HostInstant.h"

#include "platform/core/Clock.h"

namespace device {

timespec to_timespec(std::int64_t host_ticks) {
  namespace clk = platform::core;
  const std::int64_t unix_ticks = host_ticks - clk::kUnixEpoch.time_since_epoch().count();
  timespec ts{};
  // Floor, not truncation, keeps the remainder non-negative before 1970: -1 tick gives second -1
  // and 9,999,999 ticks, or 999,999,900 ns.
  const std::int64_t seconds =
      std::chrono::floor<std::chrono::seconds>(clk::Ticks{unix_ticks}).count();
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec =
      static_cast<long>((unix_ticks - seconds * clk::Ticks{std::chrono::seconds{1}}.count()) * 100);
  // Also catches the first second of 1970: half a second past the epoch becomes 1 ns too.
  if (ts.tv_sec <= 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = 1;
  }
  return ts;
}

std::int64_t clock_us(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // Drops what is below a microsecond: 1,999 ns counts as 1.
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace device
