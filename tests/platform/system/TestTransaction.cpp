// CreateTransaction and its ends: changes seen by others only once committed, given up when
// rolled back or closed, and message boxes held until the end.
#include <gtest/gtest.h>

#include <string>

#include "ktmw32.h"
#include "notify.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/platform/client/CallsFixture.h"
#include "winuser.h"

namespace morrowset::test {
namespace {

class TransactionTest : public CallsTest {
 protected:
  TimeZoneGuard m_zone{"Europe/Berlin"};
  ClockGuard m_clock{wall_time(2030, 6, 3, 7, 30)};

  static HANDLE Register(const std::u16string& arguments) {
    static const std::u16string application = u"\\bin\\job";
    CE_NOTIFICATION_TRIGGER t = time_trigger(application, &arguments, wall_time(2030, 6, 4, 7, 30));
    return CeSetUserNotificationEx(nullptr, &t, nullptr);
  }
  // How many notifications another connection sees.
  std::size_t SeenElsewhere() {
    auto other = platform::notify::Database::open(m_device.path());
    EXPECT_NE(other, nullptr) << platform::describe_last_error();
    return other ? other->keys().value_or(std::vector<std::int64_t>{}).size() : 0;
  }
  static HANDLE Open() { return CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr); }
};

// Catches: changes reaching the database call by call (a kill midway leaves part of them), or
// a transaction that was not committed leaving them behind.
TEST_F(TransactionTest, OthersSeeTheChangesOnlyOnceCommitted) {
  HANDLE committed = Open();
  ASSERT_NE(committed, INVALID_HANDLE_VALUE) << platform::describe_last_error();
  ASSERT_NE(Register(u"a"), nullptr) << platform::describe_last_error();
  EXPECT_EQ(SeenElsewhere(), 0u);
  EXPECT_TRUE(CommitTransaction(committed)) << platform::describe_last_error();
  EXPECT_EQ(SeenElsewhere(), 1u);
  EXPECT_FALSE(CommitTransaction(committed));
  EXPECT_EQ(GetLastError(), ERROR_TRANSACTION_NOT_ACTIVE);
  EXPECT_TRUE(CloseHandle(committed));

  for (const bool rollback : {true, false}) {
    SCOPED_TRACE(rollback ? "rolled back" : "closed");
    HANDLE given_up = Open();
    ASSERT_NE(given_up, INVALID_HANDLE_VALUE) << platform::describe_last_error();
    ASSERT_NE(Register(u"b"), nullptr) << platform::describe_last_error();
    if (rollback) {
      EXPECT_TRUE(RollbackTransaction(given_up));
    }
    EXPECT_TRUE(CloseHandle(given_up));
    EXPECT_EQ(SeenElsewhere(), 1u);
  }
}

// Catches: a box shown while the write lock is held (a person reading it keeps every other
// writer waiting), a box said once per entry, or a second transaction that would quietly join
// the first and commit nothing.
TEST_F(TransactionTest, HoldsItsBoxesUntilItEndsAndRefusesASecond) {
  HANDLE transaction = Open();
  ASSERT_NE(transaction, INVALID_HANDLE_VALUE) << platform::describe_last_error();
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"Could not create Notification Trigger", u"Morrowset", MB_OK),
            IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, u"Could not create Notification Trigger", u"Morrowset", MB_OK),
            IDOK);
  const std::string during = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(RollbackTransaction(transaction));
  const std::string after = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(CloseHandle(transaction));
  EXPECT_EQ(during, "");
  EXPECT_EQ(after, "Morrowset message: Morrowset: Could not create Notification Trigger\n");
  EXPECT_EQ(CreateTransaction(nullptr, nullptr, 0, 0, 0, 1000, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace morrowset::test
