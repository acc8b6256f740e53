// A program started at an exact instant by a child forked ahead of it. The child waits to be
// released, sleeps to the instant and execs the program itself, so the start no longer depends
// on its parent living through the wait. Its word (LeadWords.h) decides: the child takes it to
// exec, and until then its parent (or the next service) can take it to withdraw the child, or to
// start the program itself when the child is killed or stopped. A parent that dies before
// releasing it hands the decision to a program of its choice (the orphan program), which the
// child execs in place of the start, its word still waiting.
#pragma once
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/LeadForker.h"
#include "platform/host/LeadWords.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

class LeadStart {
 public:
  // Forks the child for `request`, to start at `at` (at once when past), set
  // up as spawn_program() sets up a program (stdin from /dev/null, a session of its own, default
  // signals, descriptors 0-2 only, the environment with MORROWSET_DEVICE, stdout_fd and
  // stderr_fd as stdout and stderr when set). stderr_file, quiet_stdout and pass_fd are not
  // taken. Its word is `ticket` of `words`, taken and waiting; the child's pid is written to it.
  // When this process ends before release(), the child execs `orphan` (its file first) instead.
  // With `forker`, the child is made by it (LeadForker.h), still this process's own child; when
  // it cannot be, or without one, by this process's own fork. Null with the last error set when
  // the child could not be made.
  static std::optional<LeadStart> fork(const SpawnRequest& request, core::HostTime at,
                                       const std::vector<std::string>& orphan, LeadWords& words,
                                       const LeadWords::Ticket& ticket,
                                       LeadForker* forker = nullptr);

  // A child neither released nor seen to start is withdrawn; its slot of the words is freed.
  ~LeadStart();
  LeadStart(LeadStart&& other) noexcept;
  LeadStart& operator=(LeadStart&& other) noexcept;
  LeadStart(const LeadStart&) = delete;
  LeadStart& operator=(const LeadStart&) = delete;

  pid_t pid() const { return m_pid; }

  // Lets the child go on to its instant. False with the last error set when it could not be
  // told (it is withdrawn then).
  bool release();
  // Takes the word unless the child has: true when this did, or had (the child is killed; the
  // caller's reaping of children collects it), false when the program is starting or started.
  bool withdraw();
  // Whether the child is stopped (by a signal), as waitid() sees it.
  bool stopped() const;

  struct Outcome {
    bool started = false;    // the program runs (its pid is the child's)
    int error = 0;           // errno of a failed exec (or set-up): it never starts
    bool unstarted = false;  // the child ended without taking the word; this process took it
    bool pending = false;    // the deadline came first: the child neither exec'd nor ended
    std::optional<core::HostTime> at;  // when the child went to exec, if it did
  };
  // Waits, until `deadline` (on the host's clock as the kernel has it, as the child sleeps to
  // its instant) at the latest, for a released child to exec the program, fail to, end without
  // taking its word, or end withdrawn. Bounded whatever the child does: one stopped never holds
  // its parent up past the deadline.
  Outcome wait(core::HostTime deadline);

 private:
  LeadStart() = default;
  void drop();

  pid_t m_pid = -1;
  LeadWords* m_words = nullptr;
  LeadWords::Ticket m_ticket;
  UniqueFd m_go;      // the socket end the child waits on for its release
  UniqueFd m_status;  // the read end: closed by a successful exec, an errno by a failed one
  bool m_settled = false;
};

}  // namespace platform::host
