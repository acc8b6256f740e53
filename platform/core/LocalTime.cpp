// Local wall time <-> instants in the host's time zone, following TZ as it changes.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/Clock.h"

namespace platform::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr Ticks kUnixEpochTicks = kUnixEpoch.time_since_epoch();

// localtime_r need not re-read TZ, so a change of TZ in this process (tests do it) is followed
// here by an explicit tzset().
void follow_tz() {
  static std::mutex mutex;
  static bool known = false;
  static bool was_set = false;
  static std::string last;
  std::lock_guard lock(mutex);
  const char* tz = std::getenv("TZ");
  if (known && was_set == (tz != nullptr) && (!tz || last == tz)) return;
  ::tzset();
  known = true;
  was_set = tz != nullptr;
  last = tz ? tz : "";
}

// The zone's offset from UTC, in seconds, at an instant in seconds since 1970 UTC.
std::int64_t utc_offset_at(std::int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  tm fields{};
  if (!::localtime_r(&t, &fields)) return 0;
  return fields.tm_gmtoff;
}

DeviceTime seconds_to_instant(std::int64_t unix_seconds) {
  return DeviceTime{kUnixEpochTicks + std::chrono::seconds{unix_seconds}};
}

// Whole seconds since 1970 of an instant, rounded toward the past, for the C library.
std::int64_t seconds_since_1970(DeviceTime instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch() - kUnixEpochTicks)
      .count();
}

// The last instant a SYSTEMTIME can name.
Ticks last_ticks() {
  static const Ticks last = *to_ticks(SYSTEMTIME{30827, 12, 0, 31, 23, 59, 59, 999});
  return last;
}

// Beyond what a SYSTEMTIME can name: the nearest end of its range. Clamped before any
// arithmetic, so an instant read from a damaged record cannot overflow it.
DeviceTime within_range(DeviceTime instant) {
  return std::clamp(instant, DeviceTime{}, DeviceTime{last_ticks()});
}

}  // namespace

SYSTEMTIME to_local(DeviceTime instant) {
  follow_tz();
  instant = within_range(instant);
  const std::chrono::seconds offset{utc_offset_at(seconds_since_1970(instant))};
  const Ticks local = instant.time_since_epoch() + offset;
  if (auto st = from_ticks(local)) return *st;
  return *from_ticks(local < Ticks::zero() ? Ticks::zero() : last_ticks());
}

ZoneAt zone_at(DeviceTime instant) {
  follow_tz();
  const time_t t = static_cast<time_t>(seconds_since_1970(within_range(instant)));
  tm fields{};
  ZoneAt zone;
  if (!::localtime_r(&t, &fields)) return zone;
  zone.utc_offset = std::chrono::seconds{fields.tm_gmtoff};
  if (fields.tm_zone != nullptr && fields.tm_zone[0] != '\0') {
    std::snprintf(zone.abbreviation, sizeof zone.abbreviation, "%s", fields.tm_zone);
  } else {
    // An offset is less than a day: hours and minutes have two digits each.
    const int minutes = static_cast<int>(
        (fields.tm_gmtoff < 0 ? -fields.tm_gmtoff : fields.tm_gmtoff) / 60 % (24 * 60));
    std::snprintf(zone.abbreviation, sizeof zone.abbreviation, "%c%02d%02d",
                  fields.tm_gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return zone;
}

namespace {

// The instants a local wall time names, earliest first: one, two where the clocks fell back over
// it, or for a time in a gap (the clocks sprang forward over it) the first instant after the gap,
// the transition itself. Empty for an invalid SYSTEMTIME.
std::vector<DeviceTime> instants_of(const SYSTEMTIME& local) {
  std::vector<DeviceTime> instants;
  const std::optional<Ticks> wall_ticks = to_ticks(local);
  if (!wall_ticks) return instants;
  follow_tz();
  // The wall time as if it were UTC, split into whole seconds and the fraction carried through.
  const std::int64_t wall = seconds_since_1970(DeviceTime{*wall_ticks});
  const Ticks fraction = DeviceTime{*wall_ticks} - seconds_to_instant(wall);

  // Every offset that can apply to this wall time is in effect somewhere within a day of it.
  // A candidate is right when the instant it gives really has that offset; mktime's guess at
  // tm_isdst is not trusted for this.
  const std::int64_t before = utc_offset_at(wall - kSecondsPerDay);
  const std::int64_t after = utc_offset_at(wall + kSecondsPerDay);
  for (std::int64_t offset_seconds : {before, utc_offset_at(wall), after}) {
    const std::int64_t instant = wall - offset_seconds;
    if (utc_offset_at(instant) != offset_seconds) continue;
    const DeviceTime at = seconds_to_instant(instant) + fraction;
    if (std::find(instants.begin(), instants.end(), at) == instants.end()) {
      instants.push_back(at);
    }
  }
  if (!instants.empty()) {
    std::sort(instants.begin(), instants.end());
    return instants;
  }
  if (before == after) {
    instants.push_back(seconds_to_instant(wall - before) + fraction);
    return instants;
  }

  // In the gap: the transition, found by bisection to the second.
  std::int64_t lo = wall - kSecondsPerDay;  // offset `before`
  std::int64_t hi = wall + kSecondsPerDay;  // offset differs
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (utc_offset_at(mid) == before) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  instants.push_back(seconds_to_instant(hi));
  return instants;
}

}  // namespace

std::optional<DeviceTime> from_local(const SYSTEMTIME& local) {
  const std::vector<DeviceTime> instants = instants_of(local);
  if (instants.empty()) return std::nullopt;
  return instants.front();
}

std::optional<DeviceTime> from_local(const SYSTEMTIME& local, DeviceTime set_at) {
  const std::vector<DeviceTime> instants = instants_of(local);
  if (instants.empty()) return std::nullopt;
  for (DeviceTime instant : instants) {
    if (instant >= set_at) return instant;
  }
  return instants.front();
}

}  // namespace platform::core
