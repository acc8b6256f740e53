// Preparing, starting on the instant, and recording one firing.
#include "device/Firings.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "device/HostInstant.h"
#include "device/Records.h"
#include "device/WallTime.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/DeviceState.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "platform/system/Paths.h"
#include "winerror.h"

namespace device {
namespace {

namespace clk = platform::clock;
namespace notify = platform::notify;

double ticks_to_ms(std::int64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(clk::kTicksPerMillisecond);
}

}  // namespace

std::optional<Firings::Firing> Firings::prepare(const notify::Notification& n, std::int64_t due,
                                                std::int64_t looked) {
  const std::int64_t began = clk::host_now();
  Firing f;
  f.n = n;
  f.due = due;
  f.late = due < looked;
  // Resolved before the claim, so that little stands between the claim and the start.
  f.host_path = platform::paths::resolve_program(n.application);
  if (!f.host_path) {
    f.error = GetLastError();
    f.detail = platform::describe_last_error();
  }
  if (!m_db.claim(n.key, due)) return std::nullopt;
  ++m_fired;
  const auto power = platform::device::power_state();
  if (power && *power == notify::PowerState::suspended)
    (void)platform::device::set_power_state(notify::PowerState::unattended, "notification");

  f.prepared = clk::host_now() - began;
  f.woke_ahead = due - looked;
  m_lead.prepared(f.prepared);
  return f;
}

void Firings::launch(Firing& f) {
  if (!f.host_path) {
    f.fired_at = clk::host_now();
    return;
  }
  if (!f.late) {
    const timespec at = to_timespec(f.due);
    // Timer slack would add tens of microseconds to this one sleep; children get the default back.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    // Removed or replaced (a replacement is pending again) during the lead: not to be started.
    // A read costs tens of microseconds; only an unknown handle, not a read failure, withdraws.
    const auto now = m_db.get(f.n.key);
    if (now ? !now->claimed : GetLastError() == ERROR_INVALID_HANDLE) {
      f.withdrawn = true;
      return;
    }
  }
  std::vector<std::string> argv{*f.host_path};
  if (f.n.has_arguments) argv.push_back(platform::text::to_host(f.n.arguments));
  f.fired_at = clk::host_now();
  f.child = platform::process::spawn(*f.host_path, argv);
  if (f.child) {
    if (f.child->pidfd >= 0) ::close(f.child->pidfd);
    m_running.add(f.child->pid, f.n.key, f.n.application);
  } else {
    f.error = GetLastError();
    f.detail = platform::describe_last_error();
  }
}

void Firings::record(const Firing& f) {
  if (f.withdrawn) {
    confirm_claim(m_db, f.n.key, notify::event_kind::kWithdrawn,
                  notify::JsonLine()
                      .number("handle", handle_value(f.n.key))
                      .host_text("due", format_wall_time(f.n.start))
                      .str());
    return;
  }
  notify::JsonLine fields;
  fields.number("handle", handle_value(f.n.key))
      .text("application", f.n.application)
      .host_text("due", format_wall_time(f.n.start))
      .real("lateness_ms", ticks_to_ms(f.fired_at - f.due))
      .boolean("late", f.late)
      .real("woke_ahead_ms", ticks_to_ms(f.woke_ahead))
      .real("prepared_ms", ticks_to_ms(f.prepared));
  if (f.child) {
    fields.number("pid", f.child->pid);
    confirm_claim(m_db, f.n.key, notify::event_kind::kStart, fields.str());
  } else {
    fields.number("error", f.error).host_text("detail", f.detail);
    confirm_claim(m_db, f.n.key, notify::event_kind::kStartFailed, fields.str());
  }
}

}  // namespace device
