// power and clock: the device state the tool shows and sets.
#include <cstdio>
#include <string>

#include "device/Commands.h"
#include "device/JsonText.h"
#include "device/WallTime.h"
#include "platform/core/Clock.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"

namespace device_tool {
namespace {

namespace notify = platform::notify;
namespace clk = platform::clock;

// Shared end of set_clock and reset_clock. The offset is device time minus host time, in clock
// ticks. It is stored before it is logged, so a failed log returns an error status with the new
// clock already in force.
int store_offset(std::int64_t offset) {
  notify::Database* db = notify::shared();
  if (!db) return fail_platform("cannot open the notification database");
  if (!db->set_clock_offset(offset)) return fail_platform("cannot set the device clock");
  clk::invalidate_offset();
  // Built from the offset just stored, so the record shows the device time that results from the
  // change.
  const std::string fields =
      JsonLine()
          .real("offset_ms",
                static_cast<double>(offset) / static_cast<double>(clk::kTicksPerMillisecond))
          .host_text("device_time", format_wall_time(clk::to_local(clk::host_now() + offset)))
          .str();
  if (!db->log("clock", fields)) return fail_platform("the device clock is set, but not logged");
  return 0;
}

}  // namespace

int show_power() {
  const auto state = platform::device::power_state();
  if (!state) return fail_platform("cannot read the power state");
  std::printf("%s\n", notify::to_string(*state));
  return 0;
}

// The name is parsed before any state is touched, so an unknown word changes nothing.
int set_power(const std::string& name) {
  const auto state = notify::power_state_from_string(name);
  if (!state) return fail("not a power state (on, unattended or suspended): " + name);
  if (!platform::device::set_power_state(*state, "device tool"))
    return fail_platform("cannot set the power state");
  return 0;
}

// Works the time out from the stored offset and the host clock, so nothing is printed when the
// offset cannot be read.
int show_clock() {
  notify::Database* db = notify::shared();
  if (!db) return fail_platform("cannot open the notification database");
  const auto offset = db->clock_offset();
  if (!offset) return fail_platform("cannot read the device clock");
  std::printf("%s\n", format_wall_time(clk::to_local(clk::host_now() + *offset)).c_str());
  return 0;
}

// Takes local wall time and keeps only its distance from the host clock, so the device clock runs
// on from there: 13:00 given at host time 12:00 stores plus one hour. Both checks come before the
// store.
int set_clock(const std::string& text) {
  const auto local = parse_wall_time(text);
  if (!local) return fail("not a date and time (YYYY-MM-DD HH:MM[:SS]): " + text);
  const auto instant = clk::from_local(*local);
  if (!instant) return fail("not a local time in this time zone: " + text);
  return store_offset(*instant - clk::host_now());
}

// A zero offset makes device time equal host time, and is logged like any other change.
int reset_clock() { return store_offset(0); }

}  // namespace device_tool
