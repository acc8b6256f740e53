// The service lock seen from both sides: the holder and anyone looking.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Error.h"
#include "platform/host/ServiceLock.h"
#include "tests/support/Files.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;
using platform::host::acquire_service_lock;
using platform::host::probe_service_lock;

class ServiceLock : public ::testing::Test {
 protected:
  ServiceLock() {
    char name[] = "/tmp/morrowset-lock-XXXXXX";
    m_folder = ::mkdtemp(name);
    m_file = m_folder / "service.lock";
  }
  ~ServiceLock() override { fs::remove_all(m_folder); }

  struct Forked {
    pid_t holder = -1;  // exited, a zombie until reaped
    pid_t copy = -1;    // 0 when it could not be made
  };
  // A holder that takes the lock, forks a copy sharing its open description (one that pauses, or
  // one that stops itself before it closes the holder's descriptors, as a lead child can be),
  // and exits.
  Forked fork_holder_and_copy(bool stopped_copy) {
    Forked forked;
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return forked;
    forked.holder = ::fork();
    if (forked.holder == 0) {
      platform::host::AcquiredLock lock = acquire_service_lock(m_file);
      if (!lock.fd) ::_exit(1);
      const pid_t copy = ::fork();
      if (copy == 0) {
        stopped_copy ? (void)::raise(SIGSTOP) : (void)::pause();
        ::_exit(0);
      }
      int status = 0;
      const bool ready = copy > 0 && (!stopped_copy || (::waitpid(copy, &status, WUNTRACED) ==
                                                            copy &&
                                                        WIFSTOPPED(status)));
      ::_exit(ready && ::write(pipe_ends[1], &copy, sizeof copy) == sizeof copy ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    pid_t copy = 0;
    const bool told = forked.holder > 0 && ::read(pipe_ends[0], &copy, sizeof copy) == sizeof copy;
    forked.copy = told ? copy : 0;
    ::close(pipe_ends[0]);
    return forked;
  }

  fs::path m_folder;
  fs::path m_file;
};

TEST_F(ServiceLock, TheHolderIsSeenWithItsPidUntilItLetsGo) {
  const auto before = probe_service_lock(m_file);
  ASSERT_TRUE(before) << platform::describe_last_error();
  EXPECT_FALSE(before->held) << "no file yet";

  platform::host::AcquiredLock lock = acquire_service_lock(m_file);
  ASSERT_TRUE(lock.fd) << platform::describe_last_error();
  EXPECT_FALSE(lock.held_by);
  EXPECT_EQ(morrowset::test::read_file(m_file), std::to_string(::getpid()) + "\n");

  // Another open description conflicts even within this process, as another service would.
  const auto during = probe_service_lock(m_file);
  ASSERT_TRUE(during) << platform::describe_last_error();
  EXPECT_TRUE(during->held);
  EXPECT_EQ(during->pid, ::getpid());
  EXPECT_FALSE(during->ending);
  const platform::host::AcquiredLock second = acquire_service_lock(m_file);
  EXPECT_FALSE(second.fd);
  EXPECT_EQ(second.held_by, ::getpid());

  lock.fd.reset();
  const auto after = probe_service_lock(m_file);
  ASSERT_TRUE(after) << platform::describe_last_error();
  EXPECT_FALSE(after->held);
  EXPECT_TRUE(acquire_service_lock(m_file).fd) << "the lock is free again";
}

TEST_F(ServiceLock, AHolderWithoutAReadablePidIsStillAHolder) {
  platform::host::AcquiredLock lock = acquire_service_lock(m_file);
  ASSERT_TRUE(lock.fd) << platform::describe_last_error();
  std::ofstream(m_file, std::ios::trunc) << "not a pid";
  const auto state = probe_service_lock(m_file);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->held);
  EXPECT_FALSE(state->pid);
  EXPECT_EQ(acquire_service_lock(m_file).held_by, 0);
}

// A holder that has ended while a copy of its lock lives on (as a killed service's does for the
// moment its files take to close) is held but ending: no service runs; once the copy goes, the
// wait for it ends.
TEST_F(ServiceLock, AHolderThatHasEndedIsSeenAsEndingAndWaitedOut) {
  const Forked forked = fork_holder_and_copy(false);
  const pid_t holder = forked.holder;
  const pid_t keeper = forked.copy;
  ASSERT_GT(holder, 0);
  ASSERT_GT(keeper, 0);
  // Ended whatever an assertion below does.
  struct Ender {
    pid_t pid;
    ~Ender() { ::kill(pid, SIGKILL); }
  } const end_keeper{keeper};
  // The holder is now a zombie, not reaped until the end.
  int status = 0;
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(holder), nullptr, WEXITED | WNOWAIT), 0);

  const auto state = probe_service_lock(m_file);
  ASSERT_TRUE(state) << platform::describe_last_error();
  EXPECT_TRUE(state->held);
  EXPECT_EQ(state->pid, holder);
  EXPECT_TRUE(state->ending);
  const auto still = platform::host::wait_out_ending_holder(m_file, std::chrono::milliseconds{50});
  ASSERT_TRUE(still);
  EXPECT_TRUE(still->held && still->ending) << "the keeper still holds it";

  ASSERT_EQ(::kill(keeper, SIGKILL), 0);
  const auto after = platform::host::wait_out_ending_holder(m_file, std::chrono::seconds{10});
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->held) << "the wait ended while the lock was held";
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ServiceLock, AStoppedChildOfAnEndedHolderIsEndedSoTheLockIsFree) {
  const auto [holder, child] = fork_holder_and_copy(true);
  ASSERT_GT(holder, 0);
  ASSERT_GT(child, 0);
  const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(child_fd, 0);
  struct Ender {
    int pidfd;
    ~Ender() {
      (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0U);
      ::close(pidfd);
    }
  } const end_child{child_fd};
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const auto before = probe_service_lock(m_file);
  ASSERT_TRUE(before) << platform::describe_last_error();
  EXPECT_TRUE(before->held && before->ending) << "the stopped child holds it";
  const auto after = platform::host::wait_out_ending_holder(m_file, std::chrono::seconds{10});
  ASSERT_TRUE(after);
  ASSERT_FALSE(after->held) << "the stopped child still holds the lock";
  pollfd ended{child_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, -1), 1) << "the stopped child was not ended";
  EXPECT_TRUE(acquire_service_lock(m_file).fd) << "a new holder takes it";
}

TEST_F(ServiceLock, ALockFileThatCannotBeMadeIsAnError) {
  const fs::path nowhere = m_folder / "missing" / "service.lock";
  const auto state = probe_service_lock(nowhere);
  ASSERT_TRUE(state) << "a missing file is no service";
  EXPECT_FALSE(state->held);
  SetLastError(ERROR_SUCCESS);
  const platform::host::AcquiredLock lock = acquire_service_lock(nowhere);
  EXPECT_FALSE(lock.fd);
  EXPECT_FALSE(lock.held_by);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(platform::last_error_detail().find(nowhere.string()), std::string::npos);
}

}  // namespace
