// The run's logind calls against a fake logind: the lock, its retry, and the suspend checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/power/Logind.h"
#include "tests/support/FakeLogind.h"
#include "winerror.h"

namespace {

using morrowset::test::FakeCall;
using morrowset::test::FakeLogind;
using platform::core::MonotonicTime;
using platform::power::Inhibitor;
using platform::power::Logind;

// Python for the fake: Inhibit refuses as logind does while it finishes a sleep, `refusals`
// times, then hands out a real lock.
std::string InhibitRefusing(int refusals) {
  // The count of refusals lives on the fake's object, so it carries over from call to call: with
  // 3, calls one to three raise and the fourth gives a lock. The lock is the write end of a pipe.
  // UnixFd holds its own duplicate of w, so closing w afterwards leaves the one in ret open.
  return "import os\n"
         "self.refused = getattr(self, 'refused', 0)\n"
         "if self.refused < " +
         std::to_string(refusals) +
         ":\n"
         "    self.refused += 1\n"
         "    raise dbus.exceptions.DBusException('The operation inhibition has been requested "
         "for is already running', name='org.freedesktop.login1.OperationInProgress')\n"
         "r, w = os.pipe()\n"
         "self.kept = getattr(self, 'kept', []) + [r]\n"
         "ret = dbus.types.UnixFd(w)\n"
         "os.close(w)\n";
}

// Raises on each call, under a D-Bus error name other than OperationInProgress, so block_sleep
// must not retry it. Serves as the body of both Inhibit and Suspend.
constexpr const char* kDenied =
    "raise dbus.exceptions.DBusException('Access denied', "
    "name='org.freedesktop.DBus.Error.AccessDenied')";

class LogindCalls : public testing::Test {
 protected:
  void SetUp() override {
    MORROWSET_SKIP_WITHOUT(m_fake);
    m_logind = Logind::open();
    // A fatal failure here keeps gtest from running the test body, so the tests use m_logind
    // without checking it for null.
    ASSERT_NE(m_logind, nullptr) << platform::describe_last_error();
  }

  // A failed listing is recorded as a test failure and then read as an empty list, so a test that
  // expects no locks cannot pass because of it.
  std::vector<Inhibitor> Locks() {
    auto locks = m_logind->list_inhibitors();
    EXPECT_TRUE(locks.has_value()) << platform::describe_last_error();
    return locks.value_or(std::vector<Inhibitor>{});
  }

  // Declared before m_logind, so the connection is destroyed first, while the fake it talks to
  // still exists.
  FakeLogind m_fake;
  std::unique_ptr<Logind> m_logind;
};

TEST_F(LogindCalls, TheBlockLockLastsAsLongAsItsDescriptor) {
  {
    auto lock = m_logind->block_sleep("morrowset", "running backup");
    ASSERT_TRUE(lock.has_value()) << platform::describe_last_error();
    // Not handed on to the programs the run starts.
    EXPECT_NE(fcntl(lock->get(), F_GETFD) & FD_CLOEXEC, 0);
    const std::vector<Inhibitor> locks = Locks();
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].what, "sleep");
    EXPECT_EQ(locks[0].who, "morrowset");
    EXPECT_EQ(locks[0].why, "running backup");
    EXPECT_EQ(locks[0].mode, "block");
  }
  // The fake drops a lock when its pipe hangs up, after the close has reached it.
  std::vector<Inhibitor> locks;
  // Looks up to 100 times, 10 ms apart, about a second in all, and stops at the first empty list.
  // The assignment in the condition keeps the last list for the check below.
  for (int i = 0; i < 100 && !(locks = Locks()).empty(); ++i) usleep(10000);
  EXPECT_TRUE(locks.empty());
}

TEST_F(LogindCalls, InhibitIsRetriedOnlyWhileASleepIsBeingFinished) {
  struct Row {
    const char* label;
    std::string code;
    // How long block_sleep may go on asking after a refusal.
    std::chrono::milliseconds retry;
    bool locked;
    // Calls expected at the fake; 0 means the number depends on timing and only has to be more
    // than one.
    std::size_t calls;
    DWORD error;
  };
  // Three refusals and the call that succeeds make 4. A thousand refusals outlast 300 ms of
  // retrying, so that row ends in ERROR_BUSY.
  const Row rows[] = {
      {"refused three times just after a resume", InhibitRefusing(3), std::chrono::seconds{5}, true,
       4, ERROR_SUCCESS},
      {"still refused when the retries end", InhibitRefusing(1000), std::chrono::milliseconds{300},
       false, 0, ERROR_BUSY},
      {"denied: asked once", kDenied, std::chrono::seconds{5}, false, 1, ERROR_ACCESS_DENIED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    m_fake.add_method("Inhibit", "ssss", "h", row.code);
    // The fake's log runs on from row to row; without this the denied row would count the earlier
    // rows' calls as well as its own one.
    m_fake.clear_calls();
    // The first row expects this value still to be there at the end: refusals that a retry got
    // past must leave no error behind.
    SetLastError(ERROR_SUCCESS);
    auto lock = m_logind->block_sleep("morrowset", "running backup", row.retry);
    EXPECT_EQ(lock.has_value(), row.locked) << platform::describe_last_error();
    EXPECT_EQ(GetLastError(), row.error);
    const std::vector<FakeCall> calls = m_fake.calls("Inhibit");
    if (row.calls != 0) {
      EXPECT_EQ(calls.size(), row.calls);
    } else {
      EXPECT_GT(calls.size(), 1u);  // it did retry
    }
    if (!row.locked) {
      EXPECT_NE(platform::last_error_detail().find("logind"), std::string::npos);
    }
    // Start each row afresh.
    m_fake.add_method("Inhibit", "ssss", "h", "self.refused = 0\n" + InhibitRefusing(0));
  }
}

TEST_F(LogindCalls, SuspendAsksWithoutAnAuthenticationPrompt) {
  EXPECT_EQ(m_logind->can_suspend(), "yes");
  ASSERT_TRUE(m_logind->suspend()) << platform::describe_last_error();
  const std::vector<FakeCall> calls = m_fake.calls("Suspend");
  ASSERT_EQ(calls.size(), 1u);
  // The fake logs arguments as text; this one is Suspend's interactive flag, and false tells
  // logind not to prompt for authorization.
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"false"});

  m_fake.add_method("Suspend", "b", "", kDenied);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(m_logind->suspend());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The detail has to carry the message logind sent, here the text raised by kDenied, beside the
  // mapped error code.
  EXPECT_NE(platform::last_error_detail().find("Access denied"), std::string::npos)
      << platform::last_error_detail();

  m_fake.add_method("CanSuspend", "", "s", "ret = 'challenge'");
  // logind's answer is passed on as it stands, not reduced to yes or no.
  EXPECT_EQ(m_logind->can_suspend(), "challenge");
}

TEST_F(LogindCalls, AnotherProgramsSleepLockIsSeen) {
  // The lock is held through this raw descriptor, which has to stay open until the list has been
  // read.
  const int player = m_fake.inhibit("sleep:idle", "player", "playing a film", "block");
  ASSERT_GE(player, 0);
  const std::vector<Inhibitor> locks = Locks();
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0].who, "player");
  // The result points into the list passed in, so the list must outlive it. "sleep:idle" counts
  // because sleep is one of its colon-separated words.
  EXPECT_EQ(platform::power::other_sleep_blocker(locks, static_cast<std::uint32_t>(getpid())),
            &locks[0]);
  close(player);
}

TEST(OtherSleepBlocker, OnlyAnotherProcesssBlockOnSleepCounts) {
  constexpr std::uint32_t kOwn = 42;
  struct Row {
    const char* label;
    Inhibitor lock;
    bool blocked;
  };
  // The last number of each lock is the process id compared with kOwn. The first row is a block
  // from process 7 and counts; the last differs in being held by 42 itself and does not.
  const Row rows[] = {
      {"another's sleep block", {"sleep", "player", "film", "block", 1000, 7}, true},
      {"sleep among others", {"shutdown:sleep:idle", "updater", "", "block", 0, 8}, true},
      {"a delay lock only delays", {"sleep", "service", "", "delay", 1000, 9}, false},
      {"blocks something else", {"shutdown:idle", "updater", "", "block", 0, 8}, false},
      {"a word that only starts like sleep", {"sleepy", "x", "", "block", 0, 8}, false},
      {"this process's own", {"sleep", "morrowset", "", "block", 1000, kOwn}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Each lock is judged alone, so no other row can supply the blocker.
    const std::vector<Inhibitor> one{row.lock};
    EXPECT_EQ(platform::power::other_sleep_blocker(one, kOwn) != nullptr, row.blocked);
  }
  EXPECT_EQ(platform::power::other_sleep_blocker({}, kOwn), nullptr);
  // The one named is the first that blocks, past locks that do not.
  const std::vector<Inhibitor> several{rows[5].lock, rows[2].lock, rows[1].lock, rows[0].lock};
  // Index 0 is this process's own lock and index 1 only delays; indexes 2 and 3 both block, and
  // the earlier one is returned.
  EXPECT_EQ(platform::power::other_sleep_blocker(several, kOwn), &several[2]);
}

TEST_F(LogindCalls, TheIdleHintIsTheDisplaySessions) {
  const auto uid = static_cast<std::uint32_t>(getuid());
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(m_logind->display_idle_hint(uid).has_value()) << "no such user yet";
  // Only that some error is set is checked here, not which one.
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  m_fake.add_display_session(uid, true, 123456789);
  auto hint = m_logind->display_idle_hint(uid);
  ASSERT_TRUE(hint.has_value()) << platform::describe_last_error();
  EXPECT_TRUE(hint->idle);
  // The fake is given microseconds on the monotonic clock: 123456789 is 123.456789 s.
  EXPECT_EQ(hint->since, MonotonicTime{std::chrono::microseconds{123456789}});

  // Both values change, so the second query passes only if it asks logind again instead of
  // repeating its first answer.
  m_fake.set_idle_hint(false, 987654321);
  hint = m_logind->display_idle_hint(uid);
  ASSERT_TRUE(hint.has_value()) << platform::describe_last_error();
  EXPECT_FALSE(hint->idle);
  EXPECT_EQ(hint->since, MonotonicTime{std::chrono::microseconds{987654321}});

  // A user logged in without a graphical session gives no hint.
  ASSERT_GE(sd_bus_set_property(m_fake.bus(), "org.freedesktop.login1",
                                ("/org/freedesktop/login1/user/" + std::to_string(uid)).c_str(),
                                "org.freedesktop.login1.User", "Display", nullptr, "(so)", "", "/"),
            0);
  // Cleared again so that the code checked below comes from this query and not from the failed one
  // at the start.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(m_logind->display_idle_hint(uid).has_value());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_NE(platform::last_error_detail().find("no graphical session"), std::string::npos);
}

}  // namespace
