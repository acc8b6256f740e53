// The database calls the service relies on: the next notification to fire, and marking it fired.
#include <cstring>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using platform::notify::Database;
using platform::notify::Notification;
using DatabaseCalls = NotifyTest;

// Null when the call failed, else whether there was a notification and which key it had.
std::optional<std::int64_t> next_key(Database& db) {
  const auto next = db.earliest_pending();
  if (!next) return std::nullopt;
  return *next ? (*next)->key : 0;
}

Notification notification(DWORD type, SYSTEMTIME start, const char16_t* application = u"\\a.exe") {
  Notification n;
  n.type = type;
  n.application = application;
  n.start = start;
  return n;
}

TEST_F(DatabaseCalls, EarliestPendingIsTheFirstTimeNotificationStillToFire) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  EXPECT_EQ(next_key(*db), 0);

  const auto later = db->insert(notification(CNT_TIME, wall_time(2030, 1, 2, 8, 0)));
  // Other types never fire here, however early.
  ASSERT_TRUE(db->insert(notification(CNT_CLASSICTIME, wall_time(2029, 1, 1))));
  ASSERT_TRUE(db->insert(notification(CNT_EVENT, {})));
  const auto first = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1, 8, 0), u"\\first"));
  // Same start, registered later: it comes after `first`.
  const auto twin = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1, 8, 0), u"\\twin"));
  ASSERT_TRUE(later && first && twin);

  const std::vector<std::int64_t> expected_order = {*first, *twin, *later};
  for (std::int64_t expected : expected_order) {
    EXPECT_EQ(next_key(*db), expected);
    EXPECT_TRUE(db->mark_signalled(expected));
    // A second firing of the same one does nothing, and says so.
    EXPECT_FALSE(db->mark_signalled(expected));
    EXPECT_EQ(db->get(expected)->status, CNS_SIGNALLED);
  }
  EXPECT_EQ(next_key(*db), 0);
  EXPECT_FALSE(db->mark_signalled(12345));

  // Replacing a fired one makes it pending again.
  ASSERT_TRUE(db->replace(*later, notification(CNT_TIME, wall_time(2031, 1, 1))));
  const auto again = db->earliest_pending();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->key, *later);
  EXPECT_EQ((*again)->order, db->get(*later)->order);
}

TEST_F(DatabaseCalls, RecordsAreKeptAsGivenOrRefused) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  Notification n = notification(CNT_PERIOD, wall_time(2030, 3, 4, 5, 6, 7, 8));
  n.event = 9;
  n.end = wall_time(2030, 3, 5);
  n.has_arguments = false;
  const auto key = db->insert(n);
  ASSERT_TRUE(key) << platform::describe_last_error();
  const auto back = db->get(*key);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, CNT_PERIOD);
  EXPECT_EQ(back->event, 9u);
  EXPECT_FALSE(back->has_arguments);
  EXPECT_EQ(std::memcmp(&back->start, &n.start, sizeof n.start), 0);
  EXPECT_EQ(std::memcmp(&back->end, &n.end, sizeof n.end), 0);
  EXPECT_EQ(db->all()->size(), 1u);

  Notification bad = n;
  bad.start.wDay = 32;
  EXPECT_FALSE(db->insert(bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(db->replace(*key, bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(db->replace(*key + 1, n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(db->get(*key + 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(db->all()->size(), 1u);
  EXPECT_EQ(db->integrity_check(), "ok");
}

}  // namespace
}  // namespace morrowset::test
