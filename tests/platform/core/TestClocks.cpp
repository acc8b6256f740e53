// The kernel's forms of an instant and a span, and milliseconds since 1970, at their edges.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/core/Clocks.h"

namespace {

namespace core = platform::core;
using core::HostTime;
using core::kUnixEpoch;
using core::MonotonicTime;
using core::Ticks;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(Clocks, ToTimespecKeepsTimersArmedAndSpansNonNegative) {
  const struct {
    const char* label;
    timespec got;
    timespec expected;
  } rows[] = {
      // Zero would disarm a timer: an instant long past fires at once instead.
      {"host instant before 1970", core::to_timespec(kUnixEpoch - seconds{90}), {0, 1}},
      {"host instant at 1970 itself", core::to_timespec(kUnixEpoch), {0, 1}},
      {"host instant at 1970 + 1.5 s",
       core::to_timespec(kUnixEpoch + milliseconds{1500}),
       {1, 500'000'000}},
      {"host instant 100 ns after 1970", core::to_timespec(kUnixEpoch + Ticks{1}), {0, 100}},
      {"monotonic zero", core::to_timespec(MonotonicTime{}), {0, 1}},
      {"monotonic 2 s + 7 ns",
       core::to_timespec(MonotonicTime{seconds{2} + nanoseconds{7}}),
       {2, 7}},
      {"negative span", core::to_timespec(-milliseconds{1}), {0, 0}},
      {"zero span", core::to_timespec(nanoseconds::zero()), {0, 0}},
      {"span of 1.5 s", core::to_timespec(milliseconds{1500}), {1, 500'000'000}},
      // Past 2262 nanoseconds since 1970 no longer fit 64 bits; no subtraction from the clock's
      // earliest instant may overflow.
      {"the latest instant the wake alarm takes",
       core::to_timespec(core::from_unix_ms(253'402'300'799'999)),
       {253'402'300'799, 999'000'000}},
      {"the earliest instant of the clock: long past", core::to_timespec(HostTime::min()), {0, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.got.tv_sec, row.expected.tv_sec);
    EXPECT_EQ(row.got.tv_nsec, row.expected.tv_nsec);
  }
}

TEST(Clocks, HostTimeAndTimespecRoundTrip) {
  const HostTime instants[] = {
      kUnixEpoch + Ticks{1}, kUnixEpoch + seconds{1'800'000'000} + Ticks{1'234'567},
      kUnixEpoch + seconds{4'102'444'800} - Ticks{1},  // the last tick of 2099
  };
  for (const HostTime instant : instants) {
    SCOPED_TRACE(instant.time_since_epoch().count());
    EXPECT_EQ(core::host_time(core::to_timespec(instant)), instant);
  }
  // Nanoseconds below the tick are dropped, never rounded up into the next tick.
  EXPECT_EQ(core::host_time(timespec{1, 999'999'999}), kUnixEpoch + seconds{1} + Ticks{9'999'999});
}

TEST(Clocks, UnixMillisecondsFloorTowardThePast) {
  const struct {
    const char* label;
    HostTime instant;
    std::int64_t ms;
  } rows[] = {
      {"1970 itself", kUnixEpoch, 0},
      {"a tick before 1970", kUnixEpoch - Ticks{1}, -1},
      {"a millisecond before 1970", kUnixEpoch - milliseconds{1}, -1},
      {"a millisecond and a tick before 1970", kUnixEpoch - milliseconds{1} - Ticks{1}, -2},
      {"just short of 2 ms after 1970", kUnixEpoch + milliseconds{2} - Ticks{1}, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(core::unix_ms(row.instant), row.ms);
  }
  EXPECT_EQ(core::from_unix_ms(-1), kUnixEpoch - milliseconds{1});
  EXPECT_EQ(core::unix_ms(core::from_unix_ms(1'800'000'000'123)), 1'800'000'000'123);
}

}  // namespace
