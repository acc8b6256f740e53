// A dialog command's notification calls as one transaction: seen by others only whole, a
// refused call failing alone, and a notification registered again brought back with its state.
#include <sys/wait.h>
#include <unistd.h>

#include "platform/client/CommandBatch.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "tests/platform/client/CallsFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using platform::client::CommandBatch;
using platform::notify::Database;
using platform::notify::Notification;

class CommandBatchTest : public CallsTest {
 protected:
  // Monday 2030-06-03 07:30 in Berlin, standing.
  TimeZoneGuard m_zone{"Europe/Berlin"};
  ClockGuard m_clock{wall_time(2030, 6, 3, 7, 30)};

  static HANDLE Register(const std::u16string& arguments, const SYSTEMTIME& start) {
    static const std::u16string application = u"\\bin\\job";
    CE_NOTIFICATION_TRIGGER t = time_trigger(application, &arguments, start);
    return CeSetUserNotificationEx(nullptr, &t, nullptr);
  }
  static std::int64_t Key(HANDLE h) { return platform::core::notification_key(h); }
  static HANDLE Handle(std::int64_t key) { return platform::core::notification_handle(key); }
  // The keys another connection sees, in registration order.
  std::vector<std::int64_t> SeenElsewhere() {
    auto other = Database::open(m_device.path());
    EXPECT_NE(other, nullptr) << platform::describe_last_error();
    return other ? other->keys().value_or(std::vector<std::int64_t>{})
                 : std::vector<std::int64_t>{};
  }
  static std::vector<std::int64_t> Keys() {
    return platform::notify::shared()->keys().value_or(std::vector<std::int64_t>{});
  }
};

// Catches: a command's removals reaching the database one by one, so that a kill midway leaves
// part of the old schedule; or its records left out of the log.
TEST_F(CommandBatchTest, OthersSeeTheCommandsChangesOnlyWholeOnceItEnds) {
  HANDLE a = Register(u"a", wall_time(2030, 6, 4, 7, 30));
  HANDLE b = Register(u"b", wall_time(2030, 6, 4, 8, 30));
  ASSERT_TRUE(a && b);
  const std::vector<std::int64_t> before = SeenElsewhere();
  ASSERT_EQ(before.size(), 2u);
  std::optional<std::int64_t> added;
  {
    CommandBatch batch;
    ASSERT_TRUE(CeClearUserNotification(a));
    HANDLE c = Register(u"c", wall_time(2030, 6, 4, 9, 30));
    ASSERT_NE(c, nullptr) << platform::describe_last_error();
    added = Key(c);
    // The command itself sees its own changes; nobody else does yet.
    EXPECT_EQ(Keys(), (std::vector<std::int64_t>{before[1], *added}));
    EXPECT_EQ(SeenElsewhere(), before);
    EXPECT_EQ(batch.end(), CommandBatch::Outcome::Committed) << platform::describe_last_error();
  }
  EXPECT_EQ(SeenElsewhere(), (std::vector<std::int64_t>{before[1], *added}));
  std::vector<std::string> kinds;
  for (const auto& r : platform::notify::shared()->log_after(0).value_or(
           std::vector<platform::notify::LogRecord>{})) {
    if (r.kind == "register" || r.kind == "remove") kinds.push_back(r.kind);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"register", "register", "register", "remove"}));
}

// Catches: an unknown handle giving up the whole command, or a command whose batch was never
// ended leaving its changes behind.
TEST_F(CommandBatchTest, ARefusedCallFailsAloneAndAnUnendedCommandLeavesNothing) {
  HANDLE a = Register(u"a", wall_time(2030, 6, 4, 7, 30));
  ASSERT_NE(a, nullptr);
  {
    CommandBatch batch;
    EXPECT_FALSE(CeClearUserNotification(Handle(987654)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_NE(Register(u"b", wall_time(2030, 6, 4, 8, 30)), nullptr)
        << platform::describe_last_error();
    EXPECT_EQ(batch.end(), CommandBatch::Outcome::Committed);
  }
  EXPECT_EQ(SeenElsewhere().size(), 2u);
  {
    CommandBatch batch;
    ASSERT_TRUE(CeClearUserNotification(a));
  }
  EXPECT_EQ(SeenElsewhere().size(), 2u) << "a command that did not end changed the database";
  {
    CommandBatch batch;
    batch.refuse();
    EXPECT_EQ(Register(u"c", wall_time(2030, 6, 4, 9, 30)), nullptr);
    EXPECT_FALSE(CeClearUserNotification(a));
  }
  EXPECT_EQ(SeenElsewhere().size(), 2u);
}

// What an old notification is when the command removes it and registers the same record again.
enum class State { Pending, Claimed, StartedRunning, StartedEnded };

struct Row {
  const char* label;
  SYSTEMTIME old_start;
  State state;
  bool successor;         // a later notification of the same record is pending already
  const char* arguments;  // registered again with these (the old one has "job")
  bool kept;              // the old one comes back (its key), else a new one is registered
};

// Catches: an Apply crossing an entry's instant cutting the firing under way (that day's run
// lost) or registering a second next one beside the one its run registers (twice a week).
TEST_F(CommandBatchTest, RegisteringARemovedRecordAgainKeepsTheOneStillFiring) {
  const SYSTEMTIME next_week = wall_time(2030, 6, 10, 7, 30);
  const SYSTEMTIME now = wall_time(2030, 6, 3, 7, 30);
  const SYSTEMTIME tomorrow = wall_time(2030, 6, 4, 7, 30);
  // A lead process that has ended: a reaped child's pid.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const Row rows[] = {
      {"same start, pending", next_week, State::Pending, false, "job", true},
      {"same start, being started", next_week, State::Claimed, false, "job", true},
      {"due now, still pending", now, State::Pending, false, "job", true},
      {"due now, being started", now, State::Claimed, false, "job", true},
      {"started, its program still running", now, State::StartedRunning, false, "job", true},
      {"started, its program ended", now, State::StartedEnded, false, "job", false},
      {"started, its next already registered", now, State::StartedRunning, true, "job", false},
      {"earlier but not yet due", tomorrow, State::Pending, false, "job", false},
      {"being started, another record", now, State::Claimed, false, "other", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    platform::notify::reset_shared();
    Database* db = platform::notify::shared();
    ASSERT_NE(db, nullptr);
    for (std::int64_t k : Keys()) ASSERT_TRUE(db->remove(k));
    HANDLE old = Register(u"job", row.old_start);
    ASSERT_NE(old, nullptr);
    const std::int64_t old_key = Key(old);
    if (row.state != State::Pending) {
      const std::int64_t lead = row.state == State::StartedEnded ? ended : ::getpid();
      const auto claimed = db->claim_all({{old_key, platform::core::HostTime{}, lead}});
      ASSERT_TRUE(claimed && claimed->front());
      if (row.state != State::Claimed) {
        ASSERT_TRUE(db->confirm(old_key));
      }
    }
    std::optional<std::int64_t> successor;
    if (row.successor) successor = Key(Register(u"job", next_week));

    std::int64_t registered = 0;
    {
      CommandBatch batch;
      for (std::int64_t k : Keys()) ASSERT_TRUE(CeClearUserNotification(Handle(k)));
      HANDLE again = Register(platform::core::to_device(row.arguments), next_week);
      ASSERT_NE(again, nullptr) << platform::describe_last_error();
      registered = Key(again);
      ASSERT_EQ(batch.end(), CommandBatch::Outcome::Committed) << platform::describe_last_error();
    }
    const std::vector<std::int64_t> keys = Keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front(), registered);
    if (row.kept) {
      EXPECT_EQ(registered, old_key);
      const auto back = db->get(old_key);
      ASSERT_TRUE(back);
      EXPECT_EQ(back->claimed, row.state == State::Claimed);
      EXPECT_EQ(back->status, row.state == State::Pending ? 0u : DWORD{CNS_SIGNALLED});
    } else if (successor) {
      EXPECT_EQ(registered, *successor) << "the next one already there is the one kept";
    } else {
      EXPECT_NE(registered, old_key);
      EXPECT_EQ(db->get(registered)->status, 0u);
    }
  }
}

}  // namespace
}  // namespace morrowset::test
