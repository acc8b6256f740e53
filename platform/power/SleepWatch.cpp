// SleepWatch: logind's PrepareForSleep, heard through the caller's own poll loop.
#include "platform/power/SleepWatch.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <optional>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/BusError.h"
#include "platform/power/LogindNames.h"
#include "winerror.h"

namespace platform::power {

namespace {

// Counts into the int `resumes` points at.
int on_prepare_for_sleep(sd_bus_message* message, void* resumes, sd_bus_error* /*error*/) {
  int going_down = 0;
  if (sd_bus_message_read(message, "b", &going_down) < 0) return 0;  // not logind's shape
  if (going_down == 0) ++*static_cast<int*>(resumes);
  return 0;
}

}  // namespace

std::unique_ptr<SleepWatch> SleepWatch::open() {
  host::bus::Bus connection = host::bus::open_system();
  if (!connection) return nullptr;
  auto watch = std::make_unique<SleepWatch>(Token{});
  watch->m_bus = std::move(connection);
  // Only logind's own signal counts: the match names its well-known name as the sender.
  sd_bus_slot* slot = nullptr;
  int r = sd_bus_match_signal(watch->m_bus.get(), &slot, logind::kService, logind::kManagerPath,
                              logind::kManager, "PrepareForSleep", on_prepare_for_sleep,
                              &watch->m_resumes);
  watch->m_match.reset(slot);
  if (r < 0) {
    host::bus::fail("cannot subscribe to logind's PrepareForSleep", r);
    return nullptr;
  }
  // A bus without logind would stay silent for ever: ask it once, which also starts it where the
  // bus activates it.
  host::bus::Error error;
  int preparing = 0;
  r = sd_bus_get_property_trivial(watch->m_bus.get(), logind::kService, logind::kManagerPath,
                                  logind::kManager, "PreparingForSleep", error.get(), 'b',
                                  &preparing);
  if (r < 0) {
    host::bus::fail("logind does not answer on the system bus", r, &error);
    return nullptr;
  }
  return watch;
}

int SleepWatch::fd() const { return sd_bus_get_fd(m_bus.get()); }

short SleepWatch::events() const {
  const int events = sd_bus_get_events(m_bus.get());
  return static_cast<short>(events > 0 ? events : 0);
}

std::optional<std::chrono::milliseconds> SleepWatch::timeout() const {
  std::uint64_t until_us = 0;
  if (sd_bus_get_timeout(m_bus.get(), &until_us) < 0 || until_us == UINT64_MAX) return std::nullopt;
  // sd-bus gives an absolute CLOCK_MONOTONIC instant, in us; rounded up, so that the wait does
  // not end just before it.
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      core::MonotonicClock::now().time_since_epoch());
  const std::uint64_t now_us = static_cast<std::uint64_t>(now.count());
  if (until_us <= now_us) return std::chrono::milliseconds::zero();
  const std::uint64_t ms = (until_us - now_us + 999u) / 1000u;
  return std::chrono::milliseconds{ms > INT_MAX ? INT_MAX : static_cast<std::int64_t>(ms)};
}

int SleepWatch::process() {
  m_resumes = 0;
  for (;;) {
    const int r = sd_bus_process(m_bus.get(), nullptr);
    if (r < 0) {
      host::bus::fail("the connection to logind on the system bus was lost", r);
      return -1;
    }
    if (r == 0) break;
  }
  const int resumes = m_resumes;
  m_resumes = 0;
  return resumes;
}

}  // namespace platform::power
