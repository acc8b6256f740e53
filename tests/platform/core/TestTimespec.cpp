// Host instants at the far ends of the clock as the kernel's timers take them (the common cases
// are TestClocks.cpp's): past 2262, where nanoseconds since 1970 no longer fit 64 bits, and the
// clock's earliest instant, which no subtraction may overflow.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/core/Clocks.h"

namespace {

using platform::core::from_unix_ms;
using platform::core::HostTime;

TEST(Timespec, AHostInstantAtEitherEndIsTheKernelsOwn) {
  struct Row {
    const char* label;
    HostTime instant;
    time_t sec;
    long nsec;
  };
  const Row rows[] = {
      {"the latest instant the wake alarm takes", from_unix_ms(253'402'300'799'999),
       253'402'300'799, 999'000'000},
      {"the earliest instant of the clock: long past", HostTime::min(), 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const timespec t = platform::core::to_timespec(row.instant);
    EXPECT_EQ(t.tv_sec, row.sec);
    EXPECT_EQ(t.tv_nsec, row.nsec);
  }
}

}  // namespace
