// The lead child: it starts its program at the instant once released, can be withdrawn until
// then, reports a program it could not start, is seen when it ends or stops without taking its
// word, and hands its start to the orphan program when its parent ends without releasing it;
// each the same whether this process forks it or its lead forker makes it (LeadForker.h). A
// forker killed or stopped is found out within a bound and replaced, and the child forked here.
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

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/LeadForker.h"
#include "platform/host/LeadStart.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"

namespace {

namespace fs = std::filesystem;
using platform::host::LeadForker;
using platform::host::LeadStart;
using platform::host::LeadWords;
using platform::host::SpawnRequest;

platform::core::HostTime in_ms(long ms) {
  return platform::core::read_host_clocks().realtime + std::chrono::milliseconds{ms};
}

// The name a process has now (its comm): a child bears its maker's until it execs.
std::string name_of(pid_t pid) {
  std::string name = morrowset::test::read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

const std::string& own_name() {
  static const std::string name = name_of(::getpid());
  return name;
}

// The forker's name: the device tool's, as the kernel cuts it.
const std::string kForkerName = std::string("morrowset-device").substr(0, 15);

std::optional<LeadForker> StartForker(const LeadWords& words) {
  return LeadForker::start({(morrowset::test::bin_dir() / "morrowset-device").string(),
                            platform::host::kLeadForkerCommand},
                           words);
}

// Each case twice: the child forked by this process, and made by its lead forker.
class LeadStartTest : public ::testing::TestWithParam<bool> {
 protected:
  LeadStartTest() {
    char name[] = "/tmp/morrowset-lead-XXXXXX";
    m_work = ::mkdtemp(name);
  }
  ~LeadStartTest() override { fs::remove_all(m_work); }

  void SetUp() override {
    m_words = LeadWords::open(m_work / "leads", true);
    ASSERT_TRUE(m_words) << platform::describe_last_error();
    if (GetParam()) {
      m_forker = StartForker(*m_words);
      ASSERT_TRUE(m_forker) << platform::describe_last_error();
    }
  }

  std::optional<LeadStart> Fork(const SpawnRequest& request, platform::core::HostTime at,
                                const std::vector<std::string>& orphan = {"/bin/false"}) {
    const auto ticket = m_words->take(1, platform::core::HostTime{platform::core::Ticks{2}});
    if (!ticket) return std::nullopt;
    m_ticket = *ticket;
    auto lead = LeadStart::fork(request, at, orphan, *m_words, *ticket, Forker());
    // Made where it was asked for, not by a fallback that would hide a forker that never works.
    if (lead) {
      EXPECT_EQ(name_of(lead->pid()), GetParam() ? kForkerName : own_name());
    }
    return lead;
  }

  LeadForker* Forker() { return m_forker ? &*m_forker : nullptr; }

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
  std::optional<LeadForker> m_forker;
  LeadWords::Ticket m_ticket;
};

TEST_P(LeadStartTest, StartsOnceReleasedAtItsInstantAndNotBefore) {
  const platform::core::HostTime at = in_ms(150);
  auto lead = Fork(Writer("ran"), at);
  ASSERT_TRUE(lead) << platform::describe_last_error();
  // Not released yet: nothing starts, whatever the time.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(m_work / "ran"));
  ASSERT_TRUE(lead->release());
  const LeadStart::Outcome outcome = lead->wait(in_ms(2000));
  EXPECT_TRUE(outcome.started);
  EXPECT_EQ(outcome.error, 0);
  ASSERT_TRUE(outcome.at.has_value());
  EXPECT_GE(*outcome.at, at);
  const int status = Reap(lead->pid());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // stdin empty (/dev/null); 0-2 and the descriptor ls reads, and nothing of this process.
  EXPECT_EQ(Read("ran"), "0\n4\n");
  EXPECT_FALSE(lead->withdraw()) << "a started program cannot be withdrawn";
}

TEST_P(LeadStartTest, AStartedProgramWritesToTheStreamsItWasGiven) {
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

TEST_P(LeadStartTest, AWithdrawnChildNeverStarts) {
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

TEST_P(LeadStartTest, AProgramThatCannotStartGivesItsError) {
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

TEST_P(LeadStartTest, AChildEndedOrStoppedBeforeItsInstantIsSeenAndNeverStarts) {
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
    EXPECT_EQ(m_words->state(m_ticket), LeadWords::State::Withdrawn);
    const int status = Reap(lead->pid());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(fs::exists(m_work / "ran"));
  }
}

TEST_P(LeadStartTest, AChildItsParentLeftUnreleasedRunsTheOrphanProgramItsWordWaiting) {
  const std::string record = (m_work / "orphan").string();
  const auto ticket = m_words->take(1, platform::core::HostTime{platform::core::Ticks{2}});
  ASSERT_TRUE(ticket);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // The parent: makes the lead child and ends at once, as a killed service does.
    auto lead = LeadStart::fork(
        Writer("ran"), in_ms(0),
        {"/bin/sh", "-c", "printf '%s\\n' \"$0\" \"$@\" > " + record, "orphan", "x"}, *m_words,
        *ticket, Forker());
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
  EXPECT_EQ(m_words->state(*ticket), LeadWords::State::Waiting) << "its word is the orphan's";
}

INSTANTIATE_TEST_SUITE_P(Makers, LeadStartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& maker) {
                           return maker.param ? "ByTheForker" : "ForkedHere";
                         });

TEST(LeadForker, OneKilledOrStoppedIsFoundOutWithinABoundAndReplaced) {
  struct Row {
    const char* label;
    int signal;
  };
  char name[] = "/tmp/morrowset-forker-XXXXXX";
  const fs::path work = ::mkdtemp(name);
  auto words = LeadWords::open(work / "leads", true);
  ASSERT_TRUE(words) << platform::describe_last_error();
  auto forker = StartForker(*words);
  ASSERT_TRUE(forker) << platform::describe_last_error();
  SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"/bin/sh", "-c", "echo ran >> \"$0\"", (work / "ran").string()};
  const auto start = [&](std::optional<LeadStart>& lead) {
    const auto ticket = words->take(1, platform::core::HostTime{platform::core::Ticks{2}});
    ASSERT_TRUE(ticket);
    lead = LeadStart::fork(request, in_ms(0), {"/bin/false"}, *words, *ticket, &*forker);
    ASSERT_TRUE(lead) << platform::describe_last_error();
    ASSERT_TRUE(lead->release());
    EXPECT_TRUE(lead->wait(in_ms(2000)).started);
    int status = 0;
    EXPECT_EQ(::waitpid(lead->pid(), &status, 0), lead->pid()) << "a child of this process";
  };
  int runs = 0;
  for (const Row row : {Row{"killed", SIGKILL}, Row{"stopped", SIGSTOP}}) {
    SCOPED_TRACE(row.label);
    const pid_t old = forker->pid();
    ASSERT_GT(old, 0);
    ASSERT_EQ(::kill(old, row.signal), 0);
    std::optional<LeadStart> lead;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(start(lead));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, LeadForker::kAnswerWithin + std::chrono::milliseconds(500));
    // The old one is gone, stopped or not, and a fresh one makes the next child.
    const int kept = ::kill(old, 0);
    EXPECT_TRUE(kept != 0 || name_of(old).empty()) << "the old forker still runs";
    EXPECT_NE(forker->pid(), old);
    EXPECT_GT(forker->pid(), 0);
    std::optional<LeadStart> next;
    const auto ticket = words->take(1, platform::core::HostTime{platform::core::Ticks{2}});
    ASSERT_TRUE(ticket);
    next = LeadStart::fork(request, in_ms(300), {"/bin/false"}, *words, *ticket, &*forker);
    ASSERT_TRUE(next) << platform::describe_last_error();
    EXPECT_EQ(name_of(next->pid()), kForkerName);
    ASSERT_TRUE(next->release());
    EXPECT_TRUE(next->wait(in_ms(2000)).started);
    int status = 0;
    EXPECT_EQ(::waitpid(next->pid(), &status, 0), next->pid());
    runs += 2;
  }
  // Each start ran once: none lost with its forker, none made twice.
  std::string expected;
  for (int i = 0; i < runs; ++i) expected += "ran\n";
  EXPECT_EQ(morrowset::test::read_file(work / "ran"), expected);
  forker.reset();
  fs::remove_all(work);
}

}  // namespace
