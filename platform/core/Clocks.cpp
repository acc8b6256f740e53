// The host's clocks, read in one place.
#include "platform/core/Clocks.h"

namespace platform::core {
namespace {

timespec read(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return now;
}

std::chrono::nanoseconds since_zero(const timespec& t) {
  return std::chrono::seconds{t.tv_sec} + std::chrono::nanoseconds{t.tv_nsec};
}

}  // namespace

// HostClock::now() and DeviceClock::now() read through the seam, in Clock.cpp.

MonotonicClock::time_point MonotonicClock::now() {
  return time_point{since_zero(read(CLOCK_MONOTONIC))};
}

// Counts on through a suspend, so this reading minus MonotonicClock::now() gives the total time
// the host has slept.
BootClock::time_point BootClock::now() { return time_point{since_zero(read(CLOCK_BOOTTIME))}; }

// The three clocks are read by separate calls, a moment apart. With boottime first, any time that
// passes before the monotonic read makes boottime's lead look slightly smaller, never larger.
HostClocks read_host_clocks() {
  HostClocks clocks;
  clocks.boottime = BootClock::now();
  clocks.monotonic = MonotonicClock::now();
  clocks.realtime = host_time(read(CLOCK_REALTIME));
  return clocks;
}

timespec to_timespec(std::chrono::nanoseconds span) {
  // Zero is a valid answer for a span; the overloads for instants catch that case themselves and
  // give 1 ns.
  if (span <= std::chrono::nanoseconds::zero()) return timespec{};
  // tv_nsec must stay below one second, so whole seconds are split off first: 1.5 s becomes 1 and
  // 500,000,000.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(span);
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds.count());
  t.tv_nsec = static_cast<long>((span - seconds).count());
  return t;
}

timespec to_timespec(HostTime instant) {
  if (instant <= kUnixEpoch) return timespec{0, 1};
  // In ticks, not nanoseconds: those end in 2262, and an alarm may be set for later.
  const Ticks since = instant - kUnixEpoch;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  timespec t{};
  t.tv_sec = static_cast<time_t>(seconds.count());
  t.tv_nsec =
      static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  return t;
}

timespec to_timespec(MonotonicTime instant) {
  const auto since = instant.time_since_epoch();
  if (since <= std::chrono::nanoseconds::zero()) return timespec{0, 1};
  return to_timespec(since);
}

HostTime host_time(const timespec& realtime) {
  // Rounds down to a whole 100 ns tick, so 250 ns past a second becomes 2 ticks.
  return kUnixEpoch + std::chrono::floor<Ticks>(since_zero(realtime));
}

std::int64_t unix_ms(HostTime instant) {
  // Floor rounds towards the past on both sides of 1970: one tick before the epoch is -1 ms, not
  // 0.
  return std::chrono::floor<std::chrono::milliseconds>(instant - kUnixEpoch).count();
}

HostTime from_unix_ms(std::int64_t ms) { return kUnixEpoch + std::chrono::milliseconds{ms}; }

}  // namespace platform::core
