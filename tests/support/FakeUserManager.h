// A fake systemd user manager for tests: a private session bus (dbus-daemon) with
// python3-dbusmock's systemd template on it, DBUS_SESSION_BUS_ADDRESS pointing there and
// XDG_RUNTIME_DIR naming a folder with the manager's "systemd" folder while the fixture lives.
// LoadUnit answers "loaded" for the units added with add_unit and "not-found" for the rest;
// StartUnit of an added unit runs its command as the manager would (in a session of its own,
// output dropped) and ends its job "done".
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EnvGuard.h"

struct sd_bus;

namespace morrowset::test {

class FakeUserManager {
 public:
  FakeUserManager();
  ~FakeUserManager();
  FakeUserManager(const FakeUserManager&) = delete;
  FakeUserManager& operator=(const FakeUserManager&) = delete;

  // Empty when the fake runs; else why it does not (the test skips with it).
  const std::string& unavailable() const { return m_unavailable; }

  // A unit StartUnit runs `command` for.
  void add_unit(const std::string& name, const std::vector<std::string>& command);
  // The arguments of each call of `method` on the Manager, oldest first.
  std::vector<std::vector<std::string>> calls(const std::string& method);

 private:
  sd_bus* bus();

  std::filesystem::path m_folder;
  std::string m_unavailable;
  std::string m_address;
  pid_t m_daemon = -1;
  pid_t m_mock = -1;
  sd_bus* m_bus = nullptr;
  std::optional<EnvGuard> m_bus_env;
  std::optional<EnvGuard> m_runtime_env;
};

}  // namespace morrowset::test
