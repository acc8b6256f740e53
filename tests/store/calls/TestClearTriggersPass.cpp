// ClearTriggers' pass as platform calls: one moment of now, every handle, the buffer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Memory.h"
#include "store/NotificationStore.h"
#include "tests/app/double/PlatformDouble.h"
#include "tests/support/TimeGuards.h"

namespace {

using morrowset::test::ClockGuard;
using morrowset::test::TimeZoneGuard;
using morrowset::test::wall_time;
using morrowset::test::fake::calls;
using morrowset::test::fake::notification;
using morrowset::test::fake::script;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr char16_t kOwnPath[] = u"\\Program Files\\Morrowset\\morrowset.exe";

class ClearTriggersPassTest : public ::testing::Test {
 protected:
  void SetUp() override { morrowset::test::fake::reset(); }
  void TearDown() override { morrowset::test::fake::reset(); }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  ClockGuard m_clock{wall_time(2027, 3, 1, 7, 30, 0, 0)};
};

TEST_F(ClearTriggersPassTest, NowIsTakenOnceForThePass) {
  // Both have fired; the second is due 30 s after the pass began. The clock runs a minute on
  // with every read, so a pass that read now afresh would remove the second one too.
  script().notifications = {
      {notification(1), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"a", wall_time(2027, 3, 1, 7, 30)},
      {notification(2), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"b", wall_time(2027, 3, 1, 7, 30, 30)},
  };
  script().beforeRead = [this] { m_clock.advance(std::chrono::minutes{1}); };
  EXPECT_EQ(ClearTriggers(FALSE), S_OK);
  EXPECT_THAT(calls(), Contains("CeClearUserNotification(notification#1)"));
  EXPECT_THAT(calls(), Not(Contains("CeClearUserNotification(notification#2)")));
}

TEST_F(ClearTriggersPassTest, ReadsEveryHandleWhenMoreThan256AreListedBeforeItsOwn) {
  for (int n = 1; n <= 300; ++n) {
    script().notifications.push_back(
        {notification(n), 0, CNT_TIME, u"\\other.exe", u"x", wall_time(2027, 3, 1, 7, 30)});
  }
  for (int n = 301; n <= 303; ++n) {
    script().notifications.push_back(
        {notification(n), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"a", wall_time(2027, 3, 1, 7, 0)});
  }
  EXPECT_EQ(ClearTriggers(FALSE), S_OK);
  // The first ask has room for 256; the second for all the database reported, and some more.
  EXPECT_THAT(calls(), Contains("CeGetUserNotificationHandles(256)"));
  EXPECT_THAT(calls(), Contains("CeGetUserNotificationHandles(341)"));
  EXPECT_THAT(calls(), Contains("CeGetUserNotification(notification#300, 8192, *needed=0)"));
  for (const char* cleared :
       {"CeClearUserNotification(notification#301)", "CeClearUserNotification(notification#302)",
        "CeClearUserNotification(notification#303)"}) {
    EXPECT_THAT(calls(), Contains(cleared));
  }
  EXPECT_THAT(calls(), Not(Contains("CeClearUserNotification(notification#1)")));
}

TEST_F(ClearTriggersPassTest, NoRoomForEveryHandleMeansNoDatabaseChange) {
  for (int n = 1; n <= 300; ++n) {
    script().notifications.push_back(
        {notification(n), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"a", wall_time(2027, 3, 1, 7, 0)});
  }
  const int before = platform::core::live_blocks();
  // The read buffer comes first; the handle array is the second allocation.
  platform::core::fail_allocations(1, 1);
  EXPECT_EQ(ClearTriggers(TRUE), E_OUTOFMEMORY);
  platform::core::fail_allocations(0);
  EXPECT_EQ(platform::core::live_blocks(), before);
  EXPECT_THAT(calls(),
              ElementsAre("GetModuleFileNameW(null, 260)", "CeGetUserNotificationHandles(256)"));
}

TEST_F(ClearTriggersPassTest, NoBufferMeansNoDatabaseCall) {
  script().notifications = {
      {notification(1), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"a", wall_time(2027, 3, 1, 7, 0)}};
  platform::core::fail_allocations(1);
  EXPECT_EQ(ClearTriggers(TRUE), E_OUTOFMEMORY);
  platform::core::fail_allocations(0);
  EXPECT_THAT(calls(), ElementsAre("GetModuleFileNameW(null, 260)"));
}

// Catches too: a listing that failed reported as a clearing done, so that an import registers
// the new entries beside the old ones.
TEST_F(ClearTriggersPassTest, TheBufferIsFreedOnEveryPath) {
  const int before = platform::core::live_blocks();
  script().enumerationSucceeds = false;
  EXPECT_EQ(ClearTriggers(FALSE), E_FAIL);
  EXPECT_EQ(platform::core::live_blocks(), before);

  morrowset::test::fake::reset();
  script().notifications = {
      {notification(1), CNS_SIGNALLED, CNT_TIME, kOwnPath, u"a", wall_time(2027, 3, 1, 7, 0)}};
  EXPECT_EQ(ClearTriggers(FALSE), S_OK);
  EXPECT_EQ(platform::core::live_blocks(), before);
  EXPECT_THAT(calls(), Contains("CeClearUserNotification(notification#1)"));
}

}  // namespace
