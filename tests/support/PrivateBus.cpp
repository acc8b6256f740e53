// The private bus and the programs around the tests' fake bus services.
#include "tests/support/PrivateBus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Starts and ends the processes behind the fake bus services and connects to the bus they share.
// spawn_logged is the base: run_quietly waits for its child, while start_private_bus leaves the
// daemon running and reads its address back through a pipe. The address then goes to
// connect_private_bus, and the daemon's pid is the caller's to pass to end_process.
extern char** environ;

namespace morrowset::test {

// The file actions run in the child in the order they are added: fd 1 is opened on the log before
// fd 2 is copied from it, so both streams share one open file.
pid_t spawn_logged(const std::vector<std::string>& argv, const std::filesystem::path& log,
                   int print_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The copy on fd 3 does not carry close-on-exec, so it survives into the program even when
  // print_fd itself is marked to close.
  if (print_fd >= 0) posix_spawn_file_actions_adddup2(&actions, print_fd, 3);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) {
    // posix_spawnp returns its error instead of setting errno; it is put there for callers that
    // print strerror(errno).
    errno = r;
    return -1;
  }
  return pid;
}

// A program ended by a signal gives -1 too, the same as one that did not start.
int run_quietly(const std::vector<std::string>& argv) {
  const pid_t pid = spawn_logged(argv, "/dev/null");
  if (pid < 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void end_process(pid_t& pid) {
  // Also keeps kill from getting -1, which would signal every process the user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every 10 ms for up to 5 seconds. A waitpid error, such as a child already reaped, ends
  // the loop as well.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> python_with_dbusmock(const std::string& template_name) {
  // Importing the template is the test itself: status 0 means that both dbusmock and the template
  // are there. The first interpreter that manages it is returned.
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    if (run_quietly({python, "-c", "import dbusmock.templates." + template_name}) == 0)
      return python;
  }
  return std::nullopt;
}

std::optional<PrivateBus> start_private_bus(const std::string& dbus_daemon,
                                            const std::filesystem::path& folder,
                                            const std::string& type) {
  // The stream lives in a block of its own so that the config is flushed and closed before the
  // daemon reads it.
  const std::filesystem::path config = folder / "bus.conf";
  {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" << type << "</type>\n"
           "  <listen>unix:path="
        << (folder / "bus_socket").string()
        << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return std::nullopt;
  }
  PrivateBus bus;
  bus.daemon = spawn_logged({dbus_daemon, "--config-file=" + config.string(), "--nofork", "--nopidfile",
                             "--nosyslog", "--print-address=3"},
                            folder / "bus.log", pipe_fds[1]);
  // With this copy closed the daemon holds the write end, so its early exit shows up as end of
  // file and not as a wait to the deadline.
  close(pipe_fds[1]);
  if (bus.daemon < 0) {
    close(pipe_fds[0]);
    ADD_FAILURE() << "cannot start dbus-daemon: " << std::strerror(errno);
    return std::nullopt;
  }
  // The daemon prints its address once it listens.
  std::string printed;
  const auto deadline = std::chrono::steady_clock::now() + kFakeStartLimit;
  // The address may come in pieces, so reading goes on to the newline. The 100 ms poll keeps the
  // deadline checked while nothing arrives.
  while (printed.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{pipe_fds[0], POLLIN, 0};
    if (poll(&readable, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(pipe_fds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (printed.find('\n') == std::string::npos) {
    ADD_FAILURE() << "dbus-daemon printed no address; its log:\n"
                  << read_text(folder / "bus.log");
    // The daemon may still be running without having printed, so it is ended here; the caller gets
    // no pid to end it with.
    end_process(bus.daemon);
    return std::nullopt;
  }
  bus.address = printed.substr(0, printed.find('\n'));
  return bus;
}
// Each step runs only if the one before succeeded, and r keeps the first error. The address and
// the client mode have to be set before sd_bus_start; the client mode makes sd-bus send the Hello
// a bus daemon expects.
sd_bus* connect_private_bus(const std::string& address) {
  sd_bus* connection = nullptr;
  int r = sd_bus_new(&connection);
  if (r >= 0) r = sd_bus_set_address(connection, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(connection, 1);
  if (r >= 0) r = sd_bus_negotiate_fds(connection, 1);
  if (r >= 0) r = sd_bus_start(connection);
  if (r < 0) {
    ADD_FAILURE() << "cannot connect to the private bus " << address << ": " << std::strerror(-r);
    sd_bus_unref(connection);
    return nullptr;
  }
  return connection;
}

}  // namespace morrowset::test
