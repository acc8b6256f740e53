// The lead child's life between its fork and its exec: system calls only.
#include "platform/host/LeadChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace platform::host {

// The child and the process it came from share these in plain memory: only atomics that need no
// lock of their own stay atomic there.
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free &&
              std::atomic<long>::is_always_lock_free);

namespace {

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

void become_lead_child(const LeadChildPlan& plan) {
  const int wait_fd = plan.go_fd;
  const int status_fd = plan.status_fd;
  (void)::setsid();
  if ((plan.stdout_fd >= 0 && ::dup2(plan.stdout_fd, STDOUT_FILENO) < 0) ||
      (plan.stderr_fd >= 0 && ::dup2(plan.stderr_fd, STDERR_FILENO) < 0))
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
  if (got == 1 && byte == kLeadDrop) ::_exit(0);
  if (got != 1 || byte != kLeadGo) {
    // The parent ended without a word: whether this start stands is not known here.
    ::execve(plan.orphan_argv[0], plan.orphan_argv, plan.envp);
    fail_child(status_fd, errno);
  }
  plan.words->touch(plan.ticket);
  // Timer slack would add tens of microseconds to this one sleep.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Arithmetic only: no lock and no allocation, as after any fork.
  const timespec at = core::to_timespec(plan.at);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  if (!plan.words->decide(plan.ticket, LeadWords::State::Executing)) ::_exit(0);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  plan.words->set_exec_time(plan.ticket, core::host_time(now));
  (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
  ::execve(plan.program, plan.argv, plan.envp);
  fail_child(status_fd, errno);
}

}  // namespace platform::host
