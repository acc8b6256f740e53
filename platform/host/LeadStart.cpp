// The forked lead child: its wait, its sleep to the instant, and the race with a withdrawal.
#include "platform/host/LeadStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>

#include "platform/host/ErrnoCode.h"

namespace platform::host {

// The child and its parent share these across fork in plain memory: only atomics that need no
// lock of their own stay atomic there.
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free);

namespace {

constexpr char kGo = 'g';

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

// Closes every descriptor from 3 up but the two given.
void close_others(int a, int b) {
  if (a > b) std::swap(a, b);
  const auto close_range = [](unsigned first, unsigned last) {
    if (first <= last) (void)::syscall(SYS_close_range, first, last, 0U);
  };
  close_range(3, static_cast<unsigned>(a) - 1);
  close_range(static_cast<unsigned>(a) + 1, static_cast<unsigned>(b) - 1);
  close_range(static_cast<unsigned>(b) + 1, ~0U);
}

// What a started program finds: default signal handling, nothing blocked, default timer slack.
void reset_for_exec() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) (void)::signal(sig, SIG_DFL);
  }
  sigset_t none;
  ::sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
}

[[noreturn]] void fail_child(int status_fd, int error) {
  (void)!::write(status_fd, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::optional<LeadStart> LeadStart::fork(const SpawnRequest& request, const timespec& at,
                                         const std::vector<std::string>& orphan, LeadWords& words,
                                         const LeadWords::Ticket& ticket) {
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
  int go[2];
  int status[2];
  // A socket, not a pipe: a release sent to a child already gone must not raise SIGPIPE.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go) != 0) {
    return refuse(request.program, errno);
  }
  lead.m_go.reset(go[1]);
  UniqueFd go_read(go[0]);
  if (::pipe2(status, O_CLOEXEC) != 0) return refuse(request.program, errno);
  lead.m_status.reset(status[0]);
  UniqueFd status_write(status[1]);

  const pid_t pid = ::fork();
  if (pid < 0) return refuse(request.program, errno);
  if (pid == 0) {
    const int wait_fd = go_read.get();
    const int status_fd = status_write.get();
    (void)::setsid();
    if ((request.stdout_fd >= 0 && ::dup2(request.stdout_fd, STDOUT_FILENO) < 0) ||
        (request.stderr_fd >= 0 && ::dup2(request.stderr_fd, STDERR_FILENO) < 0))
      fail_child(status_fd, errno);
    close_others(wait_fd, status_fd);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, STDIN_FILENO) < 0) fail_child(status_fd, errno);
    // Set for the program now, so that nothing but the word stands between the instant and the
    // exec; a signal meant for the program that comes early acts on the child as on it.
    reset_for_exec();
    char byte = 0;
    ssize_t got = 0;
    while ((got = ::read(wait_fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1 || byte != kGo) {
      // The parent ended without a word: whether this start stands is not known here.
      ::execve(orphan_argv[0], orphan_argv.data(), envp.data());
      fail_child(status_fd, errno);
    }
    words.touch(ticket);
    // Timer slack would add tens of microseconds to this one sleep.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    if (!words.decide(ticket, LeadWords::State::executing)) ::_exit(0);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    words.set_exec_time(ticket, now);
    (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    ::execve(request.program.c_str(), argv.data(), envp.data());
    fail_child(status_fd, errno);
  }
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
  const char byte = kGo;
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
  if (!m_words->decide(m_ticket, LeadWords::State::withdrawn)) {
    return m_words->state(m_ticket) == LeadWords::State::withdrawn;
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

LeadStart::Outcome LeadStart::wait(const timespec& deadline) {
  Outcome outcome;
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long left_ms = (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000 +
                              (deadline.tv_nsec - now.tv_nsec) / 1'000'000;
    pollfd p{m_status.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::clamp(left_ms, 0LL, 60'000LL)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (left_ms > 0) continue;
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
  const bool took_it = m_words->state(m_ticket) == LeadWords::State::executing;
  if (got == sizeof error) {
    // A failed exec, or a set-up that failed before the word: either way it never starts.
    if (!took_it) (void)m_words->decide(m_ticket, LeadWords::State::withdrawn);
    outcome.error = error;
  } else if (took_it) {
    outcome.started = true;
  } else if (m_words->decide(m_ticket, LeadWords::State::withdrawn)) {
    // Gone before its instant, killed by someone else: never started.
    outcome.unstarted = true;
  }
  return outcome;
}

}  // namespace platform::host
