// The device state row: the power state and the device clock's offset.
#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"

namespace platform::notify {

std::optional<PowerState> Database::power_state() {
  return m_impl->run([&] {
    Use select(m_impl->prepared("SELECT power FROM device_state WHERE id = 1"));
    select->step_row();
    const std::string name = select->text(0);
    const auto state = power_state_from_string(name);
    if (!state)
      throw sqlite::Error{SQLITE_CORRUPT, "unknown power state '" + name + "'", "power_state"};
    return *state;
  });
}

bool Database::set_power_state(PowerState state) {
  return m_impl
      ->write([&] {
        Use update(m_impl->prepared("UPDATE device_state SET power = ? WHERE id = 1"));
        update->bind_text(1, to_string(state));
        update->step();
        return true;
      })
      .value_or(false);
}

std::optional<std::int64_t> Database::clock_offset() {
  return m_impl->run([&] {
    Use select(m_impl->prepared("SELECT clock_offset FROM device_state WHERE id = 1"));
    select->step_row();
    return select->int64(0);
  });
}

bool Database::set_clock_offset(std::int64_t ticks) {
  const bool done =
      m_impl
          ->write([&] {
            Use update(m_impl->prepared("UPDATE device_state SET clock_offset = ? WHERE id = 1"));
            update->bind(1, ticks);
            update->step();
            return true;
          })
          .value_or(false);
  if (!done) return false;
  clock::invalidate_offset();
  m_impl->wake();
  return true;
}

}  // namespace platform::notify
