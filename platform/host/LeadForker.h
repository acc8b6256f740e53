// The small process that forks the service's lead children (LeadStart.h). A child forked from the
// service copies its page tables and shares its memory until it execs, which costs the service a
// copy of each page it writes meanwhile and the child the tearing down of a large address space
// at its instant. This process stays small: it is the device tool exec'd once, doing nothing but
// this, and each child it makes with clone(CLONE_PARENT), so that the child is the service's own
// child as a fork of its own would be: the service waits for it, reaps it and follows its word
// as before. What a child needs comes with each request: its program, arguments, environment
// and instant, its word's ticket, and its descriptors (the release socket, the status pipe, its
// stdout and stderr) passed over a socket pair.
//
// The forker may be killed or stopped at any moment. Every wait for it has a deadline, and a
// forker that has gone, is stopped, or does not answer in time is killed and replaced by a fresh
// one; the child asked for is then forked by the service itself (make() answers null). A child
// the forker made without telling (cut short between its clone and its answer) can do nothing:
// its release socket's other end is closed unused, and the orphan program finds no word that
// waits for it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/host/LeadChild.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

// The first argument of the command that runs the forker.
inline constexpr const char* kLeadForkerCommand = "lead-forker";

class LeadForker {
 public:
  // How long a request may go unanswered, and how long one to a forker that is stopped waits.
  static constexpr std::chrono::milliseconds kAnswerWithin{250};
  static constexpr std::chrono::milliseconds kStoppedAfter{2};
  // How soon after a forker failed to start the next one is tried.
  static constexpr std::chrono::milliseconds kRestartAfter{1000};

  // Starts the forker: `command` (its file first, then kLeadForkerCommand), handed `words`. Null
  // with the last error set when it cannot be started; the service then forks every child itself.
  static std::optional<LeadForker> start(std::vector<std::string> command, const LeadWords& words);
  ~LeadForker();
  LeadForker(LeadForker&&) noexcept = default;
  LeadForker& operator=(LeadForker&&) noexcept;
  LeadForker(const LeadForker&) = delete;
  LeadForker& operator=(const LeadForker&) = delete;

  // The child of `plan` (its descriptors sent, the pointers' strings copied), made by the forker:
  // its pid, or null when the forker could not make it (it was ended and replaced meanwhile, or
  // the request is too large to send), and the caller forks it itself. `plan.stdout_fd` and
  // `stderr_fd` of -1 give the child this process's own.
  std::optional<pid_t> make(const LeadChildPlan& plan);

  // The forker's pid; -1 while there is none.
  pid_t pid() const { return m_pid; }
  // Why the last forker was replaced, once: for the service to say.
  std::optional<std::string> take_failure() { return std::exchange(m_failure, std::nullopt); }

 private:
  LeadForker() = default;
  bool launch();
  // Kills and reaps (within a bound) the forker, and starts a fresh one unless one failed to
  // start within kRestartAfter.
  void replace();
  void end();

  std::vector<std::string> m_command;
  UniqueFd m_words;   // a copy of the words' descriptor, for each fresh forker
  UniqueFd m_socket;  // to the forker
  UniqueFd m_pidfd;
  pid_t m_pid = -1;
  std::optional<core::MonotonicTime> m_failed_at;  // the last failed start
  std::optional<std::string> m_failure;
};

// The forker's own loop, in the process the command runs: serves the socket at `fd` until the
// service closes it. The exit status: 0 then, 1 after a line on stderr.
int serve_lead_forks(int fd);

}  // namespace platform::host
