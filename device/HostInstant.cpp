// Ticks to timespec.
#include "device/HostInstant.h"

#include "platform/core/Clock.h"

namespace device {

timespec to_timespec(std::int64_t host_ticks) {
  namespace clk = platform::clock;
  const std::int64_t unix_ticks = host_ticks - clk::kUnixEpochTicks;
  timespec ts{};
  const std::int64_t seconds = clk::floor_div(unix_ticks, clk::kTicksPerSecond);
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((unix_ticks - seconds * clk::kTicksPerSecond) * 100);
  if (ts.tv_sec <= 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = 1;
  }
  return ts;
}

}  // namespace device
