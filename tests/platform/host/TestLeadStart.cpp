// The lead child: it starts its program at the instant once released, can be withdrawn until
// then, reports a program it could not start, is seen when it ends or stops without taking its
// word, and hands its start to the orphan program when its parent ends without releasing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Error.h"
#include "platform/host/LeadStart.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;
using platform::host::LeadStart;
using platform::host::LeadWords;
using platform::host::SpawnRequest;

timespec in_ms(long ms) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long ns = now.tv_nsec + ms * 1'000'000LL;
  now.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
  now.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return now;
}

bool not_before(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

class LeadStartTest : public ::testing::Test {
 protected:
  LeadStartTest() {
    char name[] = "/tmp/morrowset-lead-XXXXXX";
    m_work = ::mkdtemp(name);
  }
  ~LeadStartTest() override { fs::remove_all(m_work); }

  void SetUp() override {
    m_words = LeadWords::open(m_work / "leads", true);
    ASSERT_TRUE(m_words) << platform::describe_last_error();
  }

  std::optional<LeadStart> Fork(const SpawnRequest& request, const timespec& at,
                                const std::vector<std::string>& orphan = {"/bin/false"}) {
    const auto ticket = m_words->take(1, 2);
    if (!ticket) return std::nullopt;
    m_ticket = *ticket;
    return LeadStart::fork(request, at, orphan, *m_words, *ticket);
  }

  // /bin/sh writing its stdin's emptiness and its descriptors' count to `name`.
  SpawnRequest Writer(const std::string& name) const {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.argv = {"/bin/sh", "-c", "{ wc -c; ls /proc/$$/fd | wc -l; } > \"$1/" + name + "\"",
                    "sh", m_work.string()};
    return request;
  }

  std::string Read(const std::string& name) const {
    return morrowset::test::read_file(m_work / name);
  }

  // Waits for the child and returns its wait status.
  static int Reap(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
  }

  fs::path m_work;
  std::optional<LeadWords> m_words;
  LeadWords::Ticket m_ticket;
};

TEST_F(LeadStartTest, StartsOnceReleasedAtItsInstantAndNotBefore) {
  const timespec at = in_ms(150);
  auto lead = Fork(Writer("ran"), at);
  ASSERT_TRUE(lead) << platform::describe_last_error();
  // Not released yet: nothing starts, whatever the time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(m_work / "ran"));
  ASSERT_TRUE(lead->release());
  const LeadStart::Outcome outcome = lead->wait(in_ms(2000));
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.error, 0);
  EXPECT_TRUE(not_before(outcome.at, at));
  const int status = Reap(lead->pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // stdin empty (/dev/null); 0-2 and the descriptor ls reads, and nothing of this process.
  EXPECT_EQ(Read("ran"), "0\n4\n");
  EXPECT_FALSE(lead->withdraw()) << "a started program cannot be withdrawn";
}

TEST_F(LeadStartTest, AStartedProgramWritesToTheStreamsItWasGiven) {
  const fs::path file = m_work / "output";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"/bin/sh", "-c", "echo out; echo err >&2; ls /proc/$$/fd | wc -l"};
  request.stdout_fd = fd;
  request.stderr_fd = fd;
  auto lead = Fork(request, in_ms(0));
  ::close(fd);
  ASSERT_TRUE(lead) << platform::describe_last_error();
  ASSERT_TRUE(lead->release());
  EXPECT_TRUE(lead->wait(in_ms(2000)).started);
  const int status = Reap(lead->pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("output"), "out\nerr\n3\n") << "the shell has 0-2 open and nothing more";
}

TEST_F(LeadStartTest, AWithdrawnChildNeverStarts) {
  struct Row {
    const char* label;
    bool released;
  };
  for (const Row row : {Row{"waiting for its release", false}, Row{"released, asleep", true}}) {
    SCOPED_TRACE(row.label);
    auto lead = Fork(Writer("ran"), in_ms(300));
    ASSERT_TRUE(lead) << platform::describe_last_error();
    if (row.released) {
      ASSERT_TRUE(lead->release());
    }
    EXPECT_TRUE(lead->withdraw());
    const LeadStart::Outcome outcome = lead->wait(in_ms(2000));
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.error, 0);
    const int status = Reap(lead->pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(fs::exists(m_work / "ran"));
  }
}

TEST_F(LeadStartTest, AProgramThatCannotStartGivesItsError) {
  SpawnRequest request;
  request.program = (m_work / "missing").string();
  request.argv = {request.program};
  auto lead = Fork(request, in_ms(0));
  ASSERT_TRUE(lead) << platform::describe_last_error();
  ASSERT_TRUE(lead->release());
  const LeadStart::Outcome outcome = lead->wait(in_ms(2000));
  EXPECT_FALSE(outcome.started);
  EXPECT_EQ(outcome.error, ENOENT);
  const int status = Reap(lead->pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

TEST_F(LeadStartTest, AChildEndedOrStoppedBeforeItsInstantIsSeenAndNeverStarts) {
  struct Row {
    const char* label;
    int signal;
  };
  for (const Row row : {Row{"killed", SIGKILL}, Row{"stopped", SIGSTOP}}) {
    SCOPED_TRACE(row.label);
    auto lead = Fork(Writer("ran"), in_ms(100));
    ASSERT_TRUE(lead) << platform::describe_last_error();
    ASSERT_TRUE(lead->release());
    ASSERT_EQ(::kill(lead->pid(), row.signal), 0);
    // Bounded: a stopped child holds its parent up only until the deadline.
    LeadStart::Outcome outcome = lead->wait(in_ms(300));
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.error, 0);
    if (row.signal == SIGSTOP) {
      EXPECT_TRUE(outcome.pending);
      EXPECT_TRUE(lead->stopped());
      EXPECT_TRUE(lead->withdraw()) << "the word is still there to take";
      outcome = lead->wait(in_ms(300));
      EXPECT_FALSE(outcome.pending);
      EXPECT_FALSE(outcome.unstarted) << "withdrawn here, not ended by another";
    } else {
      EXPECT_TRUE(outcome.unstarted);
    }
    EXPECT_EQ(m_words->state(m_ticket), LeadWords::State::withdrawn);
    const int status = Reap(lead->pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(m_work / "ran"));
  }
}

TEST_F(LeadStartTest, AChildItsParentLeftUnreleasedRunsTheOrphanProgramItsWordWaiting) {
  const std::string record = (m_work / "orphan").string();
  const auto ticket = m_words->take(1, 2);
  ASSERT_TRUE(ticket);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The parent: makes the lead child and ends at once, as a killed service does.
    auto lead = LeadStart::fork(
        Writer("ran"), in_ms(0),
        {"/bin/sh", "-c", "printf '%s\\n' \"$0\" \"$@\" > " + record, "orphan", "x"}, *m_words,
        *ticket);
    ::_exit(lead ? 0 : 1);
  }
  const int status = Reap(parent);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Read("orphan").empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Its own argv, nothing of the start: that is the claim's to say.
  EXPECT_EQ(Read("orphan"), "orphan\nx\n");
  EXPECT_FALSE(fs::exists(m_work / "ran")) << "the orphan program decides, not the child";
  EXPECT_EQ(m_words->state(*ticket), LeadWords::State::waiting) << "its word is the orphan's";
}

}  // namespace
