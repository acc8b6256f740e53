// ClearTriggers against the device's real notification database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/Memory.h"
#include "store/NotificationStore.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Triggers.h"

namespace morrowset::test {
namespace {

// Checks which notifications ClearTriggers removes and what IsOwnTrigger takes for this program's
// own. The table test registers one notification per row, marks the chosen ones fired, and
// compares the survivors with the row's two expectations, one for each argument of ClearTriggers.
// The tests after it cover an unreadable notification, a failed buffer allocation, a failed
// enumeration and a long run of foreign entries. IsOwnTrigger is tested last, on headers built in
// memory without the database.
struct Row {
  const char* label;
  std::u16string application;  // "@" stands for this program's own path
  DWORD type;
  bool fired;
  SYSTEMTIME start;
  bool keptByExpired;  // after ClearTriggers(FALSE)
  bool keptByAll;      // after ClearTriggers(TRUE)
};

class ClearTriggersTest : public StoreTest {
 protected:
  // The clock stands at Monday 07:30:00.000.
  std::vector<Row> Rows(const std::u16string& ownName) const {
    const SYSTEMTIME past = OnDay(0, 7, 0);
    // Equal to the standing clock, so the row that uses it pins the boundary: a start of exactly
    // 07:30:00.000 already counts as due.
    const SYSTEMTIME now = OnDay(0, 7, 30);
    const SYSTEMTIME future = OnDay(1, 7, 30);
    std::u16string upper = ownName;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t c) {
      return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
    });
    // ownName begins with a backslash: added to a directory it gives a full path, while substr(1)
    // drops the backslash, so a program \tool.exe yields \bin\mytool.exe. ClearTriggers(FALSE) is
    // expected to remove a row only when it is own, fired and starts no later than now.
    return {
        {"own, fired, past", u"@", CNT_TIME, true, past, false, false},
        {"own, fired at exactly now", u"@", CNT_TIME, true, now, false, false},
        // Never started (device off, no service, or another run shares its minute): keep it, or
        // its entry is gone for good.
        {"own, not fired, past", u"@", CNT_TIME, false, past, true, false},
        {"own, not fired, future", u"@", CNT_TIME, false, future, true, false},
        {"own, fired, future", u"@", CNT_TIME, true, future, true, false},
        {"same name, another directory", u"\\elsewhere\\deep" + ownName, CNT_TIME, true, past,
         false, false},
        {"same name, other letter case", u"\\Tools" + upper, CNT_TIME, true, past, false, false},
        {"same name, no leading backslash", u"relative" + ownName, CNT_TIME, true, past, true,
         true},
        {"a name that merely ends like ours", u"\\bin\\my" + ownName.substr(1), CNT_TIME, true,
         past, true, true},
        {"our name with a suffix", u"\\bin" + ownName + u".old", CNT_TIME, true, past, true, true},
        {"another application", u"\\Windows\\alarm.exe", CNT_TIME, true, past, true, true},
        {"our application, not a time notification", u"@", CNT_EVENT, true, past, true, true},
    };
  }

  // Registers every row; returns the handles in row order.
  std::vector<HANDLE> Populate(const std::vector<Row>& rows) {
    std::vector<HANDLE> handles;
    for (const Row& row : rows) {
      const std::u16string app = row.application == u"@" ? OwnPath() : row.application;
      HANDLE h = Add(app, u"\u00BE\u0082H_ \\bin\\true", row.start, row.type);
      if (row.fired) MarkFired(h);
      handles.push_back(h);
    }
    return handles;
  }

  // Compares handles, since some rows share application, arguments and start and differ only in
  // the fired mark.
  bool Present(HANDLE h) {
    for (const Stored& n : All()) {
      if (n.handle == h) return true;
    }
    return false;
  }
};

TEST_F(ClearTriggersTest, RemovesOwnNotificationsAllOrThoseFiredAndDue) {
  for (const BOOL all : {FALSE, TRUE}) {
    SCOPED_TRACE(all ? "all" : "fired and due");
    const std::vector<Row> rows = Rows(OwnName());
    const std::vector<HANDLE> handles = Populate(rows);
    EXPECT_EQ(ClearTriggers(all), S_OK);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i].label);
      EXPECT_EQ(Present(handles[i]), all ? rows[i].keptByAll : rows[i].keptByExpired);
    }
    // What the FALSE pass kept has to go before the TRUE pass registers its own set. All returns a
    // copy, so removing inside the loop does not disturb the iteration.
    for (const Stored& n : All()) (void)CeClearUserNotification(n.handle);
  }
}

// The unreadable notification stands between two readable ones, so a pass that stopped at it would
// leave the last one behind as well.
TEST_F(ClearTriggersTest, AnUnreadableNotificationIsSkippedAndTheRestHandled) {
  const SYSTEMTIME past = OnDay(0, 7, 0);
  HANDLE first = Add(OwnPath(), u"\u00BE\u0082H_ a", past);
  // 5,000 code units are 10,000 bytes: more than the 8,192-byte read buffer holds.
  HANDLE unreadable = Add(OwnPath(), u"\u00BE\u0082H_ " + std::u16string(5000, u'x'), past);
  HANDLE last = Add(OwnPath(), u"\u00BE\u0082H_ b", past);
  for (HANDLE h : {first, unreadable, last}) MarkFired(h);

  BYTE small[STORE_BUFFER_SIZE];
  DWORD needed = 0;
  // Proves the setup: at this buffer size the read fails, and for want of space rather than for
  // another reason.
  ASSERT_FALSE(CeGetUserNotification(unreadable, STORE_BUFFER_SIZE, &needed, small));
  ASSERT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  EXPECT_EQ(ClearTriggers(TRUE), S_OK);
  const std::vector<Stored> left = All();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].handle, unreadable);
}

TEST_F(ClearTriggersTest, NoReadBufferLeavesTheDatabaseUntouched) {
  HANDLE h = Add(OwnPath(), u"\u00BE\u0082H_ a", OnDay(0, 7, 0));
  MarkFired(h);
  const int blocks = platform::core::live_blocks();
  platform::core::fail_allocations(1);
  const HRESULT result = ClearTriggers(TRUE);
  // Turned off before the checks, so that a failure still pending cannot hit the calls they make.
  platform::core::fail_allocations(0);
  EXPECT_EQ(result, E_OUTOFMEMORY);
  EXPECT_EQ(platform::core::live_blocks(), blocks);
  EXPECT_TRUE(Present(h));
}

TEST_F(ClearTriggersTest, AFailedEnumerationRemovesNothing) {
  HANDLE h = Add(OwnPath(), u"\u00BE\u0082H_ a", OnDay(0, 7, 0));
  MarkFired(h);
  const int blocks = platform::core::live_blocks();
  BreakDevice();
  DWORD count = 0;
  HANDLE probe[1];
  // Shows that listing itself fails on the broken device, which is the condition the two E_FAIL
  // results below are about.
  ASSERT_FALSE(CeGetUserNotificationHandles(probe, 1, &count));
  EXPECT_EQ(ClearTriggers(TRUE), E_FAIL);
  EXPECT_EQ(ClearTriggers(FALSE), E_FAIL);
  // Present needs the device back, because All reports a test failure when it cannot list.
  RestoreDevice();
  EXPECT_EQ(platform::core::live_blocks(), blocks);
  EXPECT_TRUE(Present(h));
}

// Of 303 stored notifications, FALSE removes the two that fired at 07:00 and leaves 301; TRUE then
// removes the pending one, due tomorrow, and leaves the 300 foreign ones. As those were registered
// first, a pass that gave up early in the list would never reach its own.
TEST_F(ClearTriggersTest, ReachesItsOwnAfter300ForeignNotifications) {
  std::vector<HANDLE> foreign;
  for (int i = 0; i < 300; ++i) {
    foreign.push_back(Add(u"\\Windows\\alarm.exe", u"x", OnDay(0, 7, 0)));
  }
  const HANDLE fired = Add(OwnPath(), u"\u00BE\u0082H_ a", OnDay(0, 7, 0));
  const HANDLE pending = Add(OwnPath(), u"\u00BE\u0082H_ b", OnDay(1, 7, 30));
  const HANDLE last = Add(OwnPath(), u"\u00BE\u0082H_ c", OnDay(0, 7, 0));
  MarkFired(fired);
  MarkFired(last);

  EXPECT_EQ(ClearTriggers(FALSE), S_OK);
  EXPECT_FALSE(Present(fired));
  EXPECT_TRUE(Present(pending));
  EXPECT_FALSE(Present(last));
  EXPECT_EQ(ClearTriggers(TRUE), S_OK);
  const std::vector<Stored> left = All();
  ASSERT_EQ(left.size(), foreign.size());
  for (std::size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i].handle, foreign[i]);
}

// The name passed in keeps its backslash, which is what rules out longer names: the last nine
// characters of \Tools\MyTool.exe are yTool.exe, not \Tool.exe.
TEST(IsOwnTrigger, TestsTypeThenLeadingBackslashThenName) {
  struct Case {
    const char* label;
    DWORD type;
    const char16_t* application;
    BOOL own;
  } cases[] = {
      {"own", CNT_TIME, u"\\Program Files\\Tools\\Tool.exe", TRUE},
      {"other case", CNT_TIME, u"\\TOOLS\\tool.EXE", TRUE},
      {"root directory", CNT_TIME, u"\\Tool.exe", TRUE},
      {"no leading backslash", CNT_TIME, u"Tools\\Tool.exe", FALSE},
      {"empty application", CNT_TIME, u"", FALSE},
      {"period notification", CNT_PERIOD, u"\\Tools\\Tool.exe", FALSE},
      {"classic time notification", CNT_CLASSICTIME, u"\\Tools\\Tool.exe", FALSE},
      {"longer name", CNT_TIME, u"\\Tools\\MyTool.exe", FALSE},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    const std::u16string app = row.application;
    CE_NOTIFICATION_TRIGGER trigger = time_trigger(app, nullptr, SYSTEMTIME{}, row.type);
    // The header holds only a pointer to the trigger, so the trigger has to outlive the call.
    CE_NOTIFICATION_INFO_HEADER header = {nullptr, 0, &trigger, nullptr};
    EXPECT_EQ(IsOwnTrigger(&header, u"\\Tool.exe"), row.own);
  }
}

}  // namespace
}  // namespace morrowset::test
