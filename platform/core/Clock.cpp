// The clock seam: the host clock (or a test's stand-in) plus the device clock offset.
#include "platform/core/Clock.h"

#include <time.h>

#include <mutex>
#include <utility>

namespace platform::core {
namespace {

struct State {
  std::mutex mutex;
  std::function<HostTime()> host_source;
  std::function<Ticks()> offset_provider;
  std::optional<Ticks> cached_offset;
};

State& state() {
  static State s;
  return s;
}

HostTime real_host_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return host_time(now);
}

}  // namespace

HostTime HostClock::now() {
  std::function<HostTime()> source;
  {
    std::lock_guard lock(state().mutex);
    source = state().host_source;
  }
  // Called outside the lock, so a source may itself use the clock.
  return source ? source() : real_host_now();
}

DeviceTime DeviceClock::now() { return on_device(HostClock::now(), offset()); }

void set_host_source(std::function<HostTime()> source) {
  std::lock_guard lock(state().mutex);
  state().host_source = std::move(source);
}

void reset_host_source() {
  std::lock_guard lock(state().mutex);
  state().host_source = nullptr;
}

void set_offset_provider(std::function<Ticks()> provider) {
  std::lock_guard lock(state().mutex);
  state().offset_provider = std::move(provider);
  state().cached_offset.reset();
}

void set_offset(Ticks offset) {
  std::lock_guard lock(state().mutex);
  state().cached_offset = offset;
}

void invalidate_offset() {
  std::lock_guard lock(state().mutex);
  state().cached_offset.reset();
}

Ticks offset() {
  std::function<Ticks()> provider;
  {
    std::lock_guard lock(state().mutex);
    if (state().cached_offset) return *state().cached_offset;
    if (!state().offset_provider) return Ticks::zero();
    provider = state().offset_provider;
  }
  const Ticks value = provider();
  std::lock_guard lock(state().mutex);
  // A set_offset() made while the provider ran wins over what it read.
  if (!state().cached_offset) state().cached_offset = value;
  return *state().cached_offset;
}

}  // namespace platform::core
