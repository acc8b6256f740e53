// Starting a host program the one way the device does: no shell, stdin from /dev/null, nothing
// inherited beyond descriptors 0-2 (and one passed on purpose), default signal handling, a
// session of its own, MORROWSET_DEVICE naming the device folder, and a pidfd to follow it by.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

struct Child {
  pid_t pid = -1;
  int pidfd = -1;  // owned by the caller
};

struct SpawnRequest {
  std::string program;            // the host file to run; no PATH search
  std::vector<std::string> argv;  // argv[0] included
  // MORROWSET_DEVICE in the program's environment; unset: the caller's environment as it is.
  std::optional<std::filesystem::path> device_folder;
  // The program's whole environment, "NAME=value" each, in place of the caller's.
  std::optional<std::vector<std::string>> environment;
  bool quiet_stdout = false;                         // stdout to /dev/null instead of the caller's
  std::optional<std::filesystem::path> stderr_file;  // created or emptied, mode 0600
  bool stderr_append = false;                        // stderr_file kept and written at its end
  int pass_fd = -1;  // when set, the program finds this descriptor as kPassedFd
  // When set, the program's stdout and stderr are copies of these, in place of the caller's (and
  // of quiet_stdout and stderr_file): where a started program's output goes.
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// The descriptor number a passed descriptor gets in the started program.
inline constexpr int kPassedFd = 3;

// Every set-up step is checked. Null with the last error set (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ...) and a detail naming the program when it
// could not be started; a program that started but cannot be followed is killed and reaped.
std::optional<Child> spawn_program(const SpawnRequest& request);

// The environment spawn_program() gives a program of `request`, as NAME=value entries: the one rule
// for every way the device starts a program (see also LeadStart.h).
std::vector<std::string> program_environment(const SpawnRequest& request);

}  // namespace platform::host
