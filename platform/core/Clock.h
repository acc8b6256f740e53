// The one seam through which the platform reads the time, and the local-time conversions.
// Instants are "ticks": 100-ns units since 1601-01-01 00:00 UTC, the FILETIME scale.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "wintypes.h"

namespace platform::core {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kTicksPerMillisecond = 10'000;
// Ticks from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

// a / b rounded toward negative infinity (b != 0), so that an instant before 1970 still splits
// into whole seconds and a non-negative rest.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The host clock (CLOCK_REALTIME) in ticks.
std::int64_t host_now();

// Tests replace the host clock in-process; reset restores the real one.
void set_host_source(std::function<std::int64_t()> source);
void reset_host_source();

// The device clock offset in ticks, added to the host clock by GetLocalTime. It comes from the
// provider the device installs (read once, then cached until invalidate_offset()), or from
// set_offset() in tests.
void set_offset_provider(std::function<std::int64_t()> provider);
void set_offset(std::int64_t ticks);
void invalidate_offset();
std::int64_t offset();

// Host clock plus offset: the device's notion of now, in ticks.
std::int64_t device_now();

// The local wall time of an instant in the host's time zone (TZ honoured).
SYSTEMTIME to_local(std::int64_t instant);
// The instant of a local wall time. A time in a daylight-saving gap gives the first valid
// instant after it (the transition); one in a fall-back overlap gives its first occurrence.
// Null for an invalid SYSTEMTIME.
std::optional<std::int64_t> from_local(const SYSTEMTIME& local);
// The same for a wall time chosen at the instant set_at: of the two instants of a time in a
// fall-back overlap, the first that is not before set_at, so that a time chosen during the
// second pass is not taken for the first, already gone (the first when both are before it).
std::optional<std::int64_t> from_local(const SYSTEMTIME& local, std::int64_t set_at);

// The time zone as it stands at an instant: its offset from UTC and its abbreviation ("CET",
// "CEST", "+0530" where the zone has none), for a printed time that says its zone.
struct ZoneAt {
  std::int64_t utc_offset_seconds = 0;
  char abbreviation[16] = {};
};
ZoneAt zone_at(std::int64_t instant);

// Pure calendar arithmetic: SYSTEMTIME fields <-> ticks with no time zone.
std::optional<std::int64_t> to_ticks(const SYSTEMTIME& st);
std::optional<SYSTEMTIME> from_ticks(std::int64_t ticks);

}  // namespace platform::core
