// The notification database's device state row: the power state, the device clock's offset, the
// time zone, host power, what the service saw at the last resume, and its word on waking the host.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clocks.h"
#include "platform/notify/DatabasePart.h"
#include "platform/notify/HostResume.h"

namespace platform::notify {

enum class PowerState { On, Unattended, Suspended };
const char* to_string(PowerState state);
std::optional<PowerState> power_state_from_string(std::string_view name);

class DeviceStateRow : protected DatabasePart {
 public:
  // Each call is one transaction. Failures return null/false with the last error set.
  std::optional<PowerState> power_state();
  bool set_power_state(PowerState state);
  // The device clock's lead over the host's.
  std::optional<core::Ticks> clock_offset();
  bool set_clock_offset(core::Ticks offset);
  // The device's time zone: a zone name of the host's time-zone database, or empty when the
  // device follows the host's zone.
  std::optional<std::string> time_zone();
  bool set_time_zone(std::string_view zone);
  // Off (the default) keeps the emulated power; on binds the power calls to the host's.
  // set_host_power logs "host-power" in its transaction.
  std::optional<bool> host_power();
  bool set_host_power(bool on);
  // What last_host_resume found: `read` false when the database could not be read (last error
  // set); otherwise `resume` is the last one recorded, or empty before the first.
  struct LastResume {
    bool read = false;
    std::optional<HostResume> resume;
  };
  LastResume last_host_resume();
  // Keeps `resume` as the last one, replacing the one before, and logs "resume" with its fields
  // in the same transaction.
  bool record_host_resume(const HostResume& resume);
  // The service's word on waking the host, one line ("" before it has said): whether its wake
  // alarm is armed and how, or why the machine will not be woken. The tool's status prints it.
  std::optional<std::string> wake_note();
  bool set_wake_note(std::string_view line);

 protected:
  using DatabasePart::DatabasePart;
};

}  // namespace platform::notify
