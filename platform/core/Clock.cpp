// The clock seam: the host clock (or a test's stand-in) plus the device clock offset.
#include "platform/core/Clock.h"

#include <time.h>

#include <mutex>
#include <utility>

namespace platform::core {
namespace {

struct State {
  std::mutex mutex;
  std::function<std::int64_t()> host_source;
  std::function<std::int64_t()> offset_provider;
  std::optional<std::int64_t> cached_offset;
};

State& state() {
  static State s;
  return s;
}

std::int64_t real_host_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return kUnixEpochTicks + static_cast<std::int64_t>(now.tv_sec) * kTicksPerSecond +
         static_cast<std::int64_t>(now.tv_nsec) / 100;
}

}  // namespace

std::int64_t host_now() {
  std::function<std::int64_t()> source;
  {
    std::lock_guard lock(state().mutex);
    source = state().host_source;
  }
  // Called outside the lock, so a source may itself use the clock.
  return source ? source() : real_host_now();
}

void set_host_source(std::function<std::int64_t()> source) {
  std::lock_guard lock(state().mutex);
  state().host_source = std::move(source);
}

void reset_host_source() {
  std::lock_guard lock(state().mutex);
  state().host_source = nullptr;
}

void set_offset_provider(std::function<std::int64_t()> provider) {
  std::lock_guard lock(state().mutex);
  state().offset_provider = std::move(provider);
  state().cached_offset.reset();
}

void set_offset(std::int64_t ticks) {
  std::lock_guard lock(state().mutex);
  state().cached_offset = ticks;
}

void invalidate_offset() {
  std::lock_guard lock(state().mutex);
  state().cached_offset.reset();
}

std::int64_t offset() {
  std::function<std::int64_t()> provider;
  {
    std::lock_guard lock(state().mutex);
    if (state().cached_offset) return *state().cached_offset;
    if (!state().offset_provider) return 0;
    provider = state().offset_provider;
  }
  const std::int64_t value = provider();
  std::lock_guard lock(state().mutex);
  // A set_offset() made while the provider ran wins over what it read.
  if (!state().cached_offset) state().cached_offset = value;
  return *state().cached_offset;
}

std::int64_t device_now() { return host_now() + offset(); }

}  // namespace platform::core
