// power, host power, clock and time zone: the device state the tool shows and sets; and the
// check of the database file.
#include <cstdio>
#include <string>

#include "device/Report.h"
#include "device/WallTime.h"
#include "device/tool/Commands.h"
#include "platform/client/DeviceSettings.h"
#include "platform/core/Clock.h"
#include "platform/host/TimeZones.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device::tool {
namespace {

namespace notify = platform::notify;
using notify::JsonLine;
namespace clk = platform::core;

// Both set_clock and reset_clock end here. The offset is stored first and logged last, so a
// failure to log is reported while the new offset stays in force, which is what that message tells
// the user.
int store_offset(clk::Ticks offset) {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  if (!platform::client::set_clock_offset(*db, offset))
    return report_last_error("cannot set the device clock");
  clk::invalidate_offset();
  // The device time is worked out from the offset just passed in, not read back. The offset is
  // logged as fractional milliseconds, so ticks finer than one are not rounded off: 90 seconds
  // ahead gives 90000, half a millisecond 0.5.
  const std::string fields =
      JsonLine()
          .real("offset_ms", std::chrono::duration<double, std::milli>(offset).count())
          .host_text("device_time",
                     format_wall_time(clk::to_local(clk::on_device(clk::HostClock::now(), offset))))
          .str();
  if (!db->log(notify::event_kind::kClock, fields))
    return report_last_error("the device clock is set, but not logged");
  return 0;
}

// An empty name follows the host's zone.
int store_zone(const std::string& name) {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  if (!platform::client::set_time_zone(*db, name))
    return report_last_error("cannot set the device's time zone");
  // The setting keeps the name as given, but the log needs the zone in effect, so when following
  // the host its present zone is looked up for the record.
  const std::string tz = name.empty() ? platform::host::host_zone() : name;
  if (!db->log(notify::event_kind::kTimeZone,
               JsonLine().host_text("zone", tz).host_text("cause", "setting").str()))
    return report_last_error("the device's time zone is set, but not logged");
  return 0;
}

}  // namespace

int show_power() {
  const auto state = platform::notify::power_state();
  if (!state) return report_last_error("cannot read the power state");
  std::printf("%s\n", notify::to_string(*state));
  return 0;
}

int set_power(const std::string& name) {
  // Parsed before anything is set, so an unknown word ends as a usage error with the state
  // untouched.
  const auto state = notify::power_state_from_string(name);
  if (!state) return usage("not a power state (on, unattended or suspended): " + name);
  if (!platform::notify::set_power_state(*state, "device tool"))
    return report_last_error("cannot set the power state");
  return 0;
}

int show_host_power() {
  const auto on = platform::notify::host_power();
  if (!on) return report_last_error("cannot read the host-power setting");
  std::printf("%s\n", *on ? "on" : "off");
  return 0;
}

int set_host_power(const std::string& setting) {
  // The match is exact, so "On" or "1" is refused. With just two words left, the comparison below
  // can take whatever is not "on" as off.
  if (setting != "on" && setting != "off") return usage("not on or off: " + setting);
  if (!platform::client::set_host_power(setting == "on"))
    return report_last_error("cannot set host power");
  return 0;
}

void print_host_power_status(const std::filesystem::path& folder, bool running) {
  std::error_code ec;
  // Must come before notify::shared(), so that asking for status creates no database. With the
  // error_code form a failed look-up does not throw; it counts as no database and prints nothing.
  if (!std::filesystem::exists(folder / notify::kDatabaseName, ec)) return;
  notify::Database* db = notify::shared();
  // A database that will not open and a setting that will not read both end as an empty optional,
  // so one message serves for both.
  const std::optional<bool> on = db != nullptr ? db->host_power() : std::nullopt;
  if (!on) {
    (void)report_last_error("cannot read the host-power setting");
    return;
  }
  if (!*on) return;
  std::optional<std::string> note;
  // The note is the running service's word on waking the machine, so with no service running it is
  // not read and the plain line is printed.
  if (running) note = db->wake_note();
  // A note that cannot be read is reported but does not suppress the status line: host power is
  // known to be on, and the plain form below says so.
  if (running && !note) (void)report_last_error("cannot read the service's wake note");
  if (note && !note->empty()) {
    std::printf("host power: on; %s\n", note->c_str());
  } else {
    std::printf("host power: on\n");
  }
}

int show_clock() {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  const auto offset = db->clock_offset();
  if (!offset) return report_last_error("cannot read the device clock");
  // The database holds the offset as a bare count of ticks; wrapping it in Ticks gives it its unit
  // again.
  const clk::DeviceTime now = clk::on_device(clk::HostClock::now(), clk::Ticks{*offset});
  std::printf("%s\n", format_zoned_instant(now, false).c_str());
  return 0;
}

int set_clock(const std::string& text) {
  const auto local = parse_wall_time(text);
  if (!local) return usage(std::string("not a date and time (") + kWallTimeForms + "): " + text);
  // A well-formed time can still have no instant, such as one skipped when the zone's clocks go
  // forward. It is refused, not moved to a nearby time.
  const auto instant = clk::from_local(*local);
  if (!instant) return usage("not a local time in this time zone: " + text);
  // The empty offset puts the host's present time on the device's scale unshifted, so the
  // difference is the whole offset and replaces any earlier one instead of adding to it. With the
  // host at 10:00:00 and 12:30:00 asked for, it is two and a half hours, logged as 9000000 ms.
  return store_offset(*instant - clk::on_device(clk::HostClock::now(), {}));
}

// A zero offset makes device time equal host time; going through store_offset gets the reset
// logged like any other change.
int reset_clock() { return store_offset(clk::Ticks{0}); }

int show_zone() {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  const auto setting = db->time_zone();
  if (!setting) return report_last_error("cannot read the device's time zone");
  if (setting->empty()) {
    // The host's zone is looked up at the moment of printing, so this shows what the host uses now
    // and not what it used when the setting was made.
    std::printf("%s  (the host's)\n", platform::host::host_zone().c_str());
  } else {
    std::printf("%s\n", setting->c_str());
  }
  return 0;
}

int set_zone(const std::string& name) {
  std::string why;
  // Checked before store_zone, which stores whatever name it is given. `why` is filled in by the
  // check and goes into the message.
  if (!platform::host::is_zone_name(name, why))
    return usage("not a time zone (" + why + "): " + name);
  return store_zone(name);
}

int follow_host_zone() { return store_zone(""); }

int check_database() {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  // An empty optional means the check itself could not run; a text means it ran, and is either
  // "ok" or a description of what it found.
  const auto found = db->quick_check();
  if (!found) return report_last_error("cannot check the notification database");
  std::printf("%s\n", found->c_str());
  // The finding is already on stdout in both cases; the exit status is what tells a script "ok"
  // from damage.
  if (*found == "ok") return 0;
  (void)db->verify();
  return report_last_error("the notification database is damaged");
}

}  // namespace device::tool
