// The service's end of its lead forker: starting it, asking it for children, and replacing it.
#include "platform/host/LeadForker.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/LeadForkProtocol.h"
#include "platform/host/ProgramSpawn.h"
#include "winerror.h"

namespace platform::host {
namespace {

// How long a killed forker may take to end before it is left to the service's reaping.
constexpr std::chrono::milliseconds kEndWithin{100};

// Whole milliseconds since `began` on the monotonic clock.
std::chrono::milliseconds since(core::MonotonicTime began) {
  return std::chrono::floor<std::chrono::milliseconds>(core::MonotonicClock::now() - began);
}

// Whether the process is stopped, as its parent's waitid() sees it (the mark left unread). By its
// pidfd: a pid reaped and given to another child meanwhile is not looked at.
bool is_stopped(int pidfd) {
  siginfo_t info{};
  return ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info,
                  WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0 && info.si_code == CLD_STOPPED;
}

}  // namespace

std::optional<LeadForker> LeadForker::start(std::vector<std::string> command,
                                            const LeadWords& words) {
  LeadForker forker;
  forker.m_command = std::move(command);
  forker.m_words.reset(::fcntl(words.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!forker.m_words) {
    fail_from_errno(errno, "cannot keep the lead words for the lead forker");
    return std::nullopt;
  }
  if (!forker.launch()) return std::nullopt;
  return forker;
}

LeadForker::~LeadForker() { end(); }

LeadForker& LeadForker::operator=(LeadForker&& other) noexcept {
  if (this != &other) {
    end();
    m_command = std::move(other.m_command);
    m_words = std::move(other.m_words);
    m_socket = std::move(other.m_socket);
    m_pidfd = std::move(other.m_pidfd);
    m_pid = std::exchange(other.m_pid, -1);
    m_failed_at = other.m_failed_at;
    m_failure = std::move(other.m_failure);
  }
  return *this;
}

bool LeadForker::launch() {
  int pair[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    fail_from_errno(errno, "cannot make a socket pair for the lead forker");
    m_failed_at = core::MonotonicClock::now();
    return false;
  }
  UniqueFd mine(pair[0]);
  const UniqueFd theirs(pair[1]);
  SpawnRequest request;
  request.program = m_command.front();
  request.argv = m_command;
  request.pass_fd = theirs.get();
  request.quiet_stdout = true;
  const std::optional<Child> child = spawn_program(request);
  if (!child) {
    m_failed_at = core::MonotonicClock::now();
    return false;
  }
  m_pid = child->pid;
  m_pidfd.reset(child->pidfd);
  m_socket = std::move(mine);
  // Waits in the socket until the forker reads it; a forker that never does is found out by the
  // first request's deadline.
  const int words = m_words.get();
  if (!lead_fork::send_packet(m_socket.get(), &lead_fork::kWordsMark, 1, &words, 1)) {
    const int error = errno;
    end();
    m_failed_at = core::MonotonicClock::now();
    fail_from_errno(error, "cannot hand the lead words to the lead forker");
    return false;
  }
  return true;
}

void LeadForker::end() {
  m_socket.reset();
  if (m_pidfd) {
    (void)::syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0);
    pollfd gone{m_pidfd.get(), POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&gone, 1, static_cast<int>(kEndWithin.count()))) < 0 && errno == EINTR) {
    }
    // By its pidfd: one already reaped by a wait for any child fails here (ECHILD), and no other
    // process that has its pid now is waited for instead.
    siginfo_t info{};
    if (ready > 0)
      (void)::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd.get()), &info,
                     WEXITED | WNOHANG);
  }
  m_pidfd.reset();
  m_pid = -1;
}

void LeadForker::replace() {
  const DWORD error = GetLastError();
  const std::string detail = last_error_detail();
  const bool had_one = m_pid > 0;
  end();
  if (m_failed_at && since(*m_failed_at) < kRestartAfter) return;
  const bool started = launch();
  if (had_one || !started) {
    m_failure = detail + (started ? "; a fresh one was started"
                                  : "; a fresh one cannot be started: " + last_error_detail());
  }
  // The failure that made the caller fork the child itself is what it reports, not this one.
  fail(error, detail);
}

std::optional<pid_t> LeadForker::make(const LeadChildPlan& plan) {
  if (!m_socket) {
    replace();
    if (!m_socket) {
      fail_from_errno(ESRCH, "the lead forker is not running");
      return std::nullopt;
    }
  }
  const std::optional<std::string> bytes = lead_fork::encode(plan);
  if (!bytes) {
    fail_from_errno(E2BIG, "the start is too large to hand to the lead forker");
    return std::nullopt;
  }
  const int fds[lead_fork::kRequestFds] = {plan.go_fd, plan.status_fd,
                                           plan.stdout_fd >= 0 ? plan.stdout_fd : STDOUT_FILENO,
                                           plan.stderr_fd >= 0 ? plan.stderr_fd : STDERR_FILENO};
  if (!lead_fork::send_packet(m_socket.get(), bytes->data(), bytes->size(), fds,
                              lead_fork::kRequestFds)) {
    const int error = errno;
    // A descriptor of this process's that is not open is no fault of the forker's.
    if (error == EBADF) {
      fail_from_errno(error, "cannot hand a start to the lead forker");
      return std::nullopt;
    }
    fail_from_errno(error, "the lead forker has gone");
    replace();
    return std::nullopt;
  }
  const core::MonotonicTime began = core::MonotonicClock::now();
  for (;;) {
    const std::chrono::milliseconds waited = since(began);
    if (waited >= kAnswerWithin || (waited >= kStoppedAfter && is_stopped(m_pidfd.get()))) {
      fail_from_errno(ETIMEDOUT, "the lead forker did not answer");
      replace();
      return std::nullopt;
    }
    pollfd answer{m_socket.get(), POLLIN, 0};
    const std::chrono::milliseconds step =
        waited < kStoppedAfter ? kStoppedAfter : std::chrono::milliseconds{5};
    const int ready = ::poll(&answer, 1, static_cast<int>(step.count()));
    if (ready < 0 && errno != EINTR) {
      fail_from_errno(errno, "cannot wait for the lead forker");
      replace();
      return std::nullopt;
    }
    if (ready <= 0) continue;
    lead_fork::Answer got;
    std::vector<int> none;
    const ssize_t n =
        lead_fork::receive_packet(m_socket.get(), &got, sizeof got, none, 0, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) continue;
    if (n != static_cast<ssize_t>(sizeof got)) {
      fail_from_errno(n < 0 ? errno : EPIPE, "the lead forker has gone");
      replace();
      return std::nullopt;
    }
    if (got.pid <= 0) {
      // It is there and could not: the service's own fork will likely fail alike, and says why.
      fail_from_errno(got.error != 0 ? got.error : EINVAL, "the lead forker cannot fork");
      return std::nullopt;
    }
    return static_cast<pid_t>(got.pid);
  }
}

}  // namespace platform::host
