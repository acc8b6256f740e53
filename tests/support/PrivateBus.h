// What the tests' fake bus services share: a private dbus-daemon of their own, the programs
// around it (started with their output to a log, ended boundedly), and python3-dbusmock.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sd_bus;

namespace morrowset::test {

// Python's start and a template's load take a while on a busy machine; this bounds a hang.
inline constexpr auto kFakeStartLimit = std::chrono::seconds(20);

// Starts argv with stdout and stderr to `log` (appended) and, when print_fd is given, that
// descriptor as fd 3. -1 with errno when it cannot be started.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   int print_fd = -1);
// The exit status of argv run to its end with its output dropped; -1 when it does not start.
int run_quietly(const std::vector<std::string>& argv);
// SIGTERM, a bounded wait, then SIGKILL; always reaped; pid is -1 after.
void end_process(pid_t& pid);
std::string read_text(const std::filesystem::path& path);
// The interpreter that has python3-dbusmock with `template_name`: Debian installs it for the
// system's python3, which a PATH of another Python (a version manager's) may hide.
std::optional<std::string> python_with_dbusmock(const std::string& template_name);

struct PrivateBus {
  pid_t daemon = -1;
  std::string address;
};
// A dbus-daemon of `type` ("system" or "session") listening in `folder` (its config and log
// there). Null, with the test failed, when it did not come up.
std::optional<PrivateBus> start_private_bus(const std::string& dbus_daemon,
                                            const std::filesystem::path& folder,
                                            const std::string& type);

// A connection of the test's own to the private bus at `address`; null, with the test failed,
// when it cannot be made.
sd_bus* connect_private_bus(const std::string& address);

}  // namespace morrowset::test
