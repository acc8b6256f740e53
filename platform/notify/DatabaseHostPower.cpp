// The device state row's host power: the setting, what the service saw at the host's last
// resume, and its word on waking the host.
#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/core/Clock.h"
#include "platform/core/Clocks.h"
#include "platform/notify/DatabaseImpl.h"
#include "platform/notify/JsonText.h"

namespace platform::notify {
namespace {

// The resume's columns and log fields: the wall clocks in ms since the Unix epoch, the
// monotonic one in us. A column read back is kept to what the clocks' types hold (the wall
// clock from 1970 to the year 9999, the monotonic one from the boot to some 292 years after),
// so that a file of any origin gives instants whose spans they hold too.
std::int64_t monotonic_us(core::MonotonicTime t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

core::HostTime wall_column(std::int64_t ms) {
  return core::from_unix_ms(std::clamp<std::int64_t>(ms, 0, 253'402'300'799'999));
}

constexpr std::int64_t kLatestMonotonicUs = std::numeric_limits<std::int64_t>::max() / 1000;

core::MonotonicTime monotonic_column(std::int64_t us) {
  return core::MonotonicTime{
      std::chrono::microseconds{std::clamp<std::int64_t>(us, 0, kLatestMonotonicUs)}};
}

std::string resume_fields(const HostResume& r) {
  JsonLine fields;
  fields.number("wall_ms", core::unix_ms(r.realtime))
      .number("monotonic_us", monotonic_us(r.monotonic));
  if (r.alarm) fields.number("alarm_ms", core::unix_ms(*r.alarm));
  return fields.boolean("woken_by_us", r.woken_by_us).str();
}

}  // namespace

std::optional<bool> DeviceStateRow::host_power() {
  return m_impl.run([&] {
    Use select(m_impl.prepared("SELECT host_power FROM device_state WHERE id = 1"));
    select->step_row();
    return select->int64(0) != 0;
  });
}

bool DeviceStateRow::set_host_power(bool on) {
  const core::DeviceTime at = core::DeviceClock::now();
  const bool done =
      m_impl
          .write([&] {
            Use update(m_impl.prepared("UPDATE device_state SET host_power = ? WHERE id = 1"));
            update->bind(1, std::int64_t{on ? 1 : 0});
            update->step();
            m_impl.append_log(at, event_kind::kHostPower, JsonLine().boolean("on", on).str());
            return true;
          })
          .value_or(false);
  return done;
}

DeviceStateRow::LastResume DeviceStateRow::last_host_resume() {
  std::optional<std::optional<HostResume>> found = m_impl.run([&] {
    Use select(m_impl.prepared(
        "SELECT resume_wall_ms, resume_monotonic_us, resume_alarm_ms, resume_woken_by_us "
        "FROM device_state WHERE id = 1"));
    select->step_row();
    std::optional<HostResume> resume;
    if (select->is_null(0)) return resume;
    resume.emplace();
    resume->realtime = wall_column(select->int64(0));
    resume->monotonic = monotonic_column(select->int64(1));
    if (!select->is_null(2)) resume->alarm = wall_column(select->int64(2));
    resume->woken_by_us = select->int64(3) != 0;
    return resume;
  });
  if (!found) return LastResume{};
  return LastResume{true, *found};
}

bool DeviceStateRow::record_host_resume(const HostResume& resume) {
  const core::DeviceTime at = core::DeviceClock::now();
  return m_impl
      .write([&] {
        Use update(
            m_impl.prepared("UPDATE device_state SET resume_wall_ms = ?, resume_monotonic_us = ?, "
                            "resume_alarm_ms = ?, resume_woken_by_us = ? WHERE id = 1"));
        update->bind(1, core::unix_ms(resume.realtime)).bind(2, monotonic_us(resume.monotonic));
        if (resume.alarm) {
          update->bind(3, core::unix_ms(*resume.alarm));
        } else {
          update->bind_null(3);
        }
        update->bind(4, std::int64_t{resume.woken_by_us ? 1 : 0});
        update->step();
        m_impl.append_log(at, event_kind::kResume, resume_fields(resume));
        return true;
      })
      .value_or(false);
}

std::optional<std::string> DeviceStateRow::wake_note() {
  return m_impl.run([&] {
    Use select(m_impl.prepared("SELECT wake_note FROM device_state WHERE id = 1"));
    select->step_row();
    return select->is_null(0) ? std::string() : select->text(0);
  });
}

bool DeviceStateRow::set_wake_note(std::string_view line) {
  return m_impl
      .write([&] {
        Use update(m_impl.prepared("UPDATE device_state SET wake_note = ? WHERE id = 1"));
        update->bind_text(1, line);
        update->step();
        return true;
      })
      .value_or(false);
}

}  // namespace platform::notify
