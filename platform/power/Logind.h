// logind on the system bus: the calls a run makes to keep the host awake and to put it back to
// sleep (its resume signal is SleepWatch.h's).
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/host/Bus.h"
#include "platform/host/UniqueFd.h"

namespace platform::power {

// One lock as ListInhibitors reports it.
struct Inhibitor {
  std::string what;  // colon-separated: "sleep:shutdown"
  std::string who;
  std::string why;
  std::string mode;  // "block" or "delay"
  std::uint32_t uid = 0;
  std::uint32_t pid = 0;
};

// The idle hint of a user's graphical session, as the desktop last set it.
struct IdleHint {
  bool idle = false;
  core::MonotonicTime since;  // when the hint last changed
};

// The Manager's calls a run makes, over one connection. Every failure returns null / false and
// sets the last error with what failed and logind's reason.
class Logind {
  struct Token {};

 public:
  // Null with the last error set when there is no system bus.
  static std::unique_ptr<Logind> open();
  Logind(Token /*only open() makes one*/, host::bus::Bus bus) : m_bus(std::move(bus)) {}
  Logind(const Logind&) = delete;
  Logind& operator=(const Logind&) = delete;

  // Inhibit("sleep", who, why, "block"): the lock, held as long as the descriptor is open (close
  // on exec). Just after a resume logind refuses while it finishes the sleep; that is retried for
  // up to `retry`.
  static constexpr std::chrono::seconds kInhibitRetry{5};
  std::optional<host::UniqueFd> block_sleep(std::string_view who, std::string_view why,
                                            std::chrono::milliseconds retry = kInhibitRetry);
  // "yes", "no", "challenge", "na".
  std::optional<std::string> can_suspend();
  std::optional<std::vector<Inhibitor>> list_inhibitors();
  // Suspend(false): never an authentication prompt; a caller without the right is refused.
  bool suspend();
  // The idle hint of the graphical session (the User's Display) of uid; idle since 0 when the
  // user has no session at all (lingering only). Null with the last error set when the user has
  // sessions but no graphical one, or logind does not say.
  std::optional<IdleHint> display_idle_hint(std::uint32_t uid);

 private:
  std::optional<bool> has_no_session(const std::string& user_path);
  host::bus::Bus m_bus;
};

// The first lock of `inhibitors` that blocks sleep and is not this process's own, or null.
const Inhibitor* other_sleep_blocker(const std::vector<Inhibitor>& inhibitors,
                                     std::uint32_t own_pid);

}  // namespace platform::power
