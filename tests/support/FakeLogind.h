// A fake logind for tests: a private system-type bus (dbus-daemon) and python3-dbusmock's logind
// template on it, with DBUS_SYSTEM_BUS_ADDRESS pointing there while the fixture lives.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clocks.h"
#include "tests/support/EnvGuard.h"

struct sd_bus;

namespace morrowset::test {

// An instant as logind's idle times give it: CLOCK_MONOTONIC in us, none before the boot.
inline std::uint64_t logind_us(platform::core::MonotonicTime t) {
  const auto us = std::chrono::floor<std::chrono::microseconds>(t.time_since_epoch()).count();
  return us > 0 ? static_cast<std::uint64_t>(us) : 0;
}

// One call the fake recorded: the method and its arguments, each as text ("true"/"false",
// numbers in decimal, strings as they are; other types as their D-Bus signature).
struct FakeCall {
  std::string method;
  std::vector<std::string> args;
};

// Starts both processes (a bounded wait for logind's name on the bus) and, on destruction, stops
// and reaps them and removes their folder. When dbus-daemon or python3-dbusmock is missing,
// nothing starts and unavailable() says why (the test skips with it); a start that fails
// otherwise fails the test.
class FakeLogind {
 public:
  // Without logind: the bus alone, for what a bus without logind does.
  enum class Logind { Running, Absent };
  explicit FakeLogind(Logind logind = Logind::Running);
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // Empty when the fake runs; else why it does not.
  const std::string& unavailable() const { return m_unavailable; }
  const std::string& address() const { return m_address; }
  pid_t mock_pid() const { return m_mock; }

  // Stops logind and its bus now, as a crash or a restart of the system bus would.
  void stop();

  // The Manager's calls since the start or the last clear_calls(), oldest first; only those of
  // `method` when it is given.
  std::vector<FakeCall> calls(std::string_view method = {});
  void clear_calls();
  // Replaces (or adds) a Manager method: dbusmock's AddMethod, `code` being Python that may set
  // `ret` or raise dbus.exceptions.DBusException.
  void add_method(std::string_view name, std::string_view in_signature,
                  std::string_view out_signature, std::string_view code);
  void emit_prepare_for_sleep(bool going_down);
  // A logged-in user `uid` whose graphical session (the User's Display) has this idle hint.
  void add_display_session(std::uint32_t uid, bool idle, std::uint64_t since_monotonic_us);
  // A user logind knows (lingering) with no session at all.
  void add_user(std::uint32_t uid);
  void set_idle_hint(bool idle, std::uint64_t since_monotonic_us);
  // How many sleep block locks of `who` the fake holds now; with `settled`, first waits (boundedly)
  // for them to drop to none, as the fake hears a closed lock's hang-up in its own time.
  std::size_t sleep_locks(std::string_view who, bool settled = false);
  // A connection of the test's own to the private bus, made on first use (null and the test
  // failed when it cannot be made).
  sd_bus* bus();
  // Takes Inhibit(what, who, why, mode) as another program would; the lock lasts as long as
  // the returned descriptor is open (-1 and the test failed when refused).
  int inhibit(std::string_view what, std::string_view who, std::string_view why,
              std::string_view mode);

 private:
  bool start_daemon(const std::string& dbus_daemon);
  bool start_mock(const std::string& python);
  bool wait_for_logind();

  std::filesystem::path m_folder;
  std::string m_unavailable;
  std::string m_address;
  pid_t m_daemon = -1;
  pid_t m_mock = -1;
  sd_bus* m_bus = nullptr;
  std::optional<EnvGuard> m_env;
  std::string m_session_path;
};

// Skips the running test when the fake could not start for want of a package.
#define MORROWSET_SKIP_WITHOUT(fake)        \
  do {                                      \
    if (!(fake).unavailable().empty()) {    \
      GTEST_SKIP() << (fake).unavailable(); \
    }                                       \
  } while (false)

}  // namespace morrowset::test
