// A program started at an exact instant by a child forked ahead of it. The child waits to be
// released, sleeps to the instant and execs the program itself, so the start no longer depends
// on its parent living through the wait; until the child begins to exec, the parent can still
// withdraw it. A parent that dies before releasing it hands the decision to a program of its
// choice (the orphan program), which the child execs in place of the start.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/Spawn.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

class LeadStart {
 public:
  // Forks the child for `request`, to start at `at` (CLOCK_REALTIME; at once when past), set
  // up as spawn() sets up a program (stdin from /dev/null, a session of its own, default
  // signals, descriptors 0-2 only, the environment with MORROWSET_DEVICE, stdout_fd and
  // stderr_fd as stdout and stderr when set). stderr_file, quiet_stdout and pass_fd are not taken. When this process ends before release(), the child
  // execs `orphan` (its file first) with request.program and request.argv appended, instead.
  // Null with the last error set when the child could not be made.
  static std::optional<LeadStart> fork(const SpawnRequest& request, const timespec& at,
                                       const std::vector<std::string>& orphan);

  // A child neither released nor seen to start is withdrawn.
  ~LeadStart();
  LeadStart(LeadStart&& other) noexcept;
  LeadStart& operator=(LeadStart&& other) noexcept;
  LeadStart(const LeadStart&) = delete;
  LeadStart& operator=(const LeadStart&) = delete;

  pid_t pid() const { return m_pid; }

  // Lets the child go on to its instant. False with the last error set when it could not be
  // told (it is withdrawn then).
  bool release();
  // Stops the child unless it has begun to exec: true when it was stopped (killed; the caller's
  // reaping of children collects it), false when the program is starting or started.
  bool withdraw();

  struct Outcome {
    bool started = false;  // the program runs (its pid is the child's)
    int error = 0;         // errno of a failed exec, or of a child gone without trying
    timespec at{};         // when the child went to exec (CLOCK_REALTIME)
  };
  // Waits until a released child has exec'd the program, failed to, or was withdrawn.
  Outcome wait();

 private:
  // The one word the child and its parent race on, in memory they share.
  struct Shared {
    std::atomic<int> state{0};  // kWaiting, kExecuting or kWithdrawn
    std::atomic<std::int64_t> seconds{0};
    std::atomic<long> nanoseconds{0};
  };
  LeadStart() = default;
  void drop();

  pid_t m_pid = -1;
  Shared* m_shared = nullptr;
  UniqueFd m_go;      // the socket end the child waits on for its release
  UniqueFd m_status;  // the read end: closed by a successful exec, an errno by a failed one
  bool m_settled = false;
};

}  // namespace platform::host
