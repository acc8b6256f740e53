// The device state row: the power state, the device clock's offset and its time zone.
#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"

namespace platform::notify {

// The state is stored by name. A name power_state_from_string does not know is raised as a corrupt
// database, so the caller gets null with the error set and not some default state.
std::optional<PowerState> DeviceStateRow::power_state() {
  return m_impl.run([&] {
    Use select(m_impl.prepared("SELECT power FROM device_state WHERE id = 1"));
    select->step_row();
    const std::string name = select->text(0);
    const auto state = power_state_from_string(name);
    if (!state)
      throw sqlite::Error{SQLITE_CORRUPT, "unknown power state '" + name + "'", "power_state"};
    return *state;
  });
}

bool DeviceStateRow::set_power_state(PowerState state) {
  return m_impl
      .write([&] {
        Use update(m_impl.prepared("UPDATE device_state SET power = ? WHERE id = 1"));
        // Written in the form power_state reads back, so to_string and power_state_from_string
        // must stay each other's inverse: a state whose name is not recognised there would make
        // later reads fail.
        update->bind_text(1, to_string(state));
        update->step();
        return true;
      })
      .value_or(false);
}

std::optional<core::Ticks> DeviceStateRow::clock_offset() {
  return m_impl.run([&] {
    Use select(m_impl.prepared("SELECT clock_offset FROM device_state WHERE id = 1"));
    select->step_row();
    // Stored as a plain tick count, the same form set_clock_offset binds.
    return core::Ticks{select->int64(0)};
  });
}

bool DeviceStateRow::set_clock_offset(core::Ticks offset) {
  const bool done =
      m_impl
          .write([&] {
            Use update(m_impl.prepared("UPDATE device_state SET clock_offset = ? WHERE id = 1"));
            update->bind(1, column_of(offset));
            update->step();
            return true;
          })
          .value_or(false);
  // Comes after the write and only when it succeeded: invalidating earlier could let the old
  // offset be read again before the new one is stored.
  if (done) core::invalidate_offset();
  return done;
}

}  // namespace platform::notify

namespace platform::notify {

std::optional<std::string> DeviceStateRow::time_zone() {
  return m_impl.run([&] {
    Use select(m_impl.prepared("SELECT time_zone FROM device_state WHERE id = 1"));
    select->step_row();
    // NULL becomes an empty string, so a device that follows the host's zone can be told from a
    // failed read, which is null.
    return select->is_null(0) ? std::string() : select->text(0);
  });
}

bool DeviceStateRow::set_time_zone(std::string_view zone) {
  const bool done =
      m_impl
          .write([&] {
            Use update(m_impl.prepared("UPDATE device_state SET time_zone = ? WHERE id = 1"));
            // The counterpart of the read in time_zone: an empty zone is kept as NULL, so setting
            // "" clears an earlier choice and reads back as "".
            if (zone.empty()) {
              update->bind_null(1);
            } else {
              update->bind_text(1, zone);
            }
            update->step();
            return true;
          })
          .value_or(false);
  return done;
}

}  // namespace platform::notify
