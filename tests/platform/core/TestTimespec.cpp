// Host instants as the kernel's timers take them: exact to the tick across the range an alarm
// may be set in, and never the zero that would disarm a timer.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/core/Clocks.h"

namespace {

using namespace std::chrono_literals;
using platform::core::from_unix_ms;
using platform::core::HostTime;
using platform::core::kUnixEpoch;
using platform::core::Ticks;

TEST(Timespec, AHostInstantIsTheKernelsWallClockInstant) {
  struct Row {
    const char* label;
    HostTime instant;
    time_t sec;
    long nsec;
  };
  const Row rows[] = {
      {"an ordinary instant, to the tick", from_unix_ms(1'798'761'600'123) + Ticks{4},
       1'798'761'600, 123'000'400},
      // Past 2262 a count of nanoseconds since 1970 no longer fits 64 bits.
      {"the latest instant the wake alarm takes", from_unix_ms(253'402'300'799'999),
       253'402'300'799, 999'000'000},
      {"the Unix epoch: long past, the earliest a timer fires", kUnixEpoch, 0, 1},
      {"before the Unix epoch", kUnixEpoch - 1h, 0, 1},
      {"the earliest instant of the clock", HostTime::min(), 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const timespec t = platform::core::to_timespec(row.instant);
    EXPECT_EQ(t.tv_sec, row.sec);
    EXPECT_EQ(t.tv_nsec, row.nsec);
  }
}

}  // namespace
