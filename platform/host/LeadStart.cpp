// The forked lead child: its wait, its sleep to the instant, and the race with a withdrawal.
#include "platform/host/LeadStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <utility>

#include "platform/host/ErrnoCode.h"

namespace platform::host {

namespace {

std::nullopt_t refuse(const std::string& program, int error) {
  fail_from_errno(error, "cannot prepare the start of \"" + program + "\"");
  return std::nullopt;
}

// Pointers into strings the caller keeps, ending in the null execve wants.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::optional<LeadStart> LeadStart::fork(const SpawnRequest& request, core::HostTime at,
                                         const std::vector<std::string>& orphan, LeadWords& words,
                                         const LeadWords::Ticket& ticket, LeadForker* forker) {
  // Everything the child needs is built before the fork, so the child only makes system calls.
  std::vector<std::string> argv_strings = request.argv;
  std::vector<std::string> orphan_strings = orphan;
  std::vector<std::string> env_strings = program_environment(request);
  const std::vector<char*> argv = pointers(argv_strings);
  const std::vector<char*> orphan_argv = pointers(orphan_strings);
  const std::vector<char*> envp = pointers(env_strings);

  LeadStart lead;
  lead.m_words = &words;
  lead.m_ticket = ticket;
  LeadChildPlan plan;
  plan.program = request.program.c_str();
  plan.argv = argv.data();
  plan.envp = envp.data();
  plan.orphan_argv = orphan_argv.data();
  plan.at = at;
  plan.stdout_fd = request.stdout_fd;
  plan.stderr_fd = request.stderr_fd;
  plan.words = &words;
  plan.ticket = ticket;
  UniqueFd go_read;
  UniqueFd status_write;
  // A release socket and a status pipe of the child's own, in `plan`.
  const auto make_ends = [&]() -> bool {
    int go[2];
    int status[2];
    // A socket, not a pipe: a release sent to a child already gone must not raise SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) return false;
    lead.m_go.reset(go[1]);
    go_read.reset(go[0]);
    if (::pipe2(status, O_CLOEXEC) != 0) return false;
    lead.m_status.reset(status[0]);
    status_write.reset(status[1]);
    plan.go_fd = go_read.get();
    plan.status_fd = status_write.get();
    return true;
  };
  if (!make_ends()) return refuse(request.program, errno);
  // From the small forker when there is one; else, or when it could not, forked here.
  std::optional<pid_t> made = forker ? forker->make(plan) : std::nullopt;
  if (!made) {
    if (forker) {
      // A child the forker may have made without saying so is told to go, and its ends are
      // never used again: the one forked here has its own.
      const char drop = kLeadDrop;
      (void)::send(lead.m_go.get(), &drop, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (!make_ends()) return refuse(request.program, errno);
    }
    const pid_t pid = ::fork();
    if (pid < 0) return refuse(request.program, errno);
    if (pid == 0) become_lead_child(plan);
    made = pid;
  }
  const pid_t pid = *made;
  lead.m_pid = pid;
  words.set_pid(ticket, pid);
  return lead;
}

LeadStart::LeadStart(LeadStart&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_words(std::exchange(other.m_words, nullptr)),
      m_ticket(other.m_ticket),
      m_go(std::move(other.m_go)),
      m_status(std::move(other.m_status)),
      m_settled(std::exchange(other.m_settled, true)) {}

LeadStart& LeadStart::operator=(LeadStart&& other) noexcept {
  if (this != &other) {
    drop();
    m_pid = std::exchange(other.m_pid, -1);
    m_words = std::exchange(other.m_words, nullptr);
    m_ticket = other.m_ticket;
    m_go = std::move(other.m_go);
    m_status = std::move(other.m_status);
    m_settled = std::exchange(other.m_settled, true);
  }
  return *this;
}

LeadStart::~LeadStart() { drop(); }

void LeadStart::drop() {
  if (m_pid > 0 && !m_settled) (void)withdraw();
  if (m_words) m_words->free(m_ticket);
  m_words = nullptr;
  m_pid = -1;
}

bool LeadStart::release() {
  const char byte = kLeadGo;
  ssize_t wrote = 0;
  while ((wrote = ::send(m_go.get(), &byte, 1, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (wrote == 1) {
    m_go.reset();
    return true;
  }
  const int error = errno;
  (void)withdraw();
  fail_from_errno(error, "cannot release a start");
  return false;
}

bool LeadStart::withdraw() {
  if (!m_words->decide(m_ticket, LeadWords::State::Withdrawn)) {
    return m_words->state(m_ticket) == LeadWords::State::Withdrawn;
  }
  // Its own child, not yet reaped: the pid is still the child's. SIGKILL ends a stopped one too.
  ::kill(m_pid, SIGKILL);
  m_settled = true;
  return true;
}

bool LeadStart::stopped() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == m_pid && info.si_code == CLD_STOPPED;
}

LeadStart::Outcome LeadStart::wait(core::HostTime deadline) {
  Outcome outcome;
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - core::read_host_clocks().realtime);
    pollfd p{m_status.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1,
                             static_cast<int>(std::clamp(left, std::chrono::milliseconds{0},
                                                         std::chrono::milliseconds{60'000})
                                                  .count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (left > std::chrono::milliseconds::zero()) continue;
      outcome.pending = true;
      return outcome;
    }
    const ssize_t n =
        ::read(m_status.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  m_settled = true;
  outcome.at = m_words->exec_time(m_ticket);
  const bool took_it = m_words->state(m_ticket) == LeadWords::State::Executing;
  if (got == sizeof error) {
    // A failed exec, or a set-up that failed before the word: either way it never starts.
    if (!took_it) (void)m_words->decide(m_ticket, LeadWords::State::Withdrawn);
    outcome.error = error;
  } else if (took_it) {
    outcome.started = true;
  } else if (m_words->decide(m_ticket, LeadWords::State::Withdrawn)) {
    // Gone before its instant, killed by someone else: never started.
    outcome.unstarted = true;
  }
  return outcome;
}

}  // namespace platform::host
