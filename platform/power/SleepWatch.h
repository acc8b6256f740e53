// logind's resume signal, heard through the service's own poll loop.
#pragma once
#include <chrono>
#include <memory>
#include <optional>

#include "platform/host/Bus.h"

namespace platform::power {

// A connection to logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS is honoured, as sd-bus
// does), subscribed to PrepareForSleep. Null with the last error set when there is no system bus
// or no logind on it.
class SleepWatch {
  struct Token {};

 public:
  static std::unique_ptr<SleepWatch> open();
  explicit SleepWatch(Token /*only open() makes one*/) {}
  SleepWatch(const SleepWatch&) = delete;
  SleepWatch& operator=(const SleepWatch&) = delete;

  int fd() const;        // to poll
  short events() const;  // poll events to wait for now
  // How long poll may wait at most now; none for no limit.
  std::optional<std::chrono::milliseconds> timeout() const;
  // Handles what is pending without blocking; returns how many PrepareForSleep(false) (resumes)
  // arrived. A lost connection sets the last error and returns -1: open a new watch.
  int process();

 private:
  host::bus::Bus m_bus;
  host::bus::Slot m_match;
  int m_resumes = 0;  // counted by the match, handed out by process()
};

}  // namespace platform::power
