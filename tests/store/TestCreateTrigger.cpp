// CreateTrigger against the device's real notification database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/NotificationStore.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Entries.h"

namespace morrowset::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks what CreateTrigger stores for an entry and when it refuses one. The tests build entries
// from raw bytes, call CreateTrigger under the fixture's standing clock, and read the database
// back through All. Refusals come in two kinds, told apart by the captured stderr: an entry with
// no possible run fails without the message, and a registration the device rejects shows it.
CScheduleEntry Entry(BYTE days, BYTE flags, BYTE hour, BYTE minute, const char16_t* command) {
  return make_entry(days, flags, hour, minute, command);
}

std::u16string Arguments(const CScheduleEntry& entry) { return argument_string(entry); }

// wDayOfWeek is left out, so two times that differ only there count as equal.
bool SameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

using CreateTriggerTest = StoreTest;

TEST_F(CreateTriggerTest, RegistersTheNextRunOfThisExecutable) {
  // Monday to Friday at 07:30, wake and enabled; the clock stands at Monday 07:29:58.
  m_clock.set(OnDay(0, 7, 29, 58));
  // 0xBE is the marker 0x80 plus bits 1 to 5, Monday to Friday. Today's 07:30 is two seconds off:
  // without force it is taken, with force it is passed over for Tuesday's.
  const CScheduleEntry entry = Entry(0xBE, 0x83, 7, 30, u"\\Program Files\\Tools\\sync.exe /quiet");
  struct Row {
    const char* label;
    BOOL force;
    SYSTEMTIME start;
  } rows[] = {
      {"without force: today, still ahead", FALSE, OnDay(0, 7, 30)},
      {"with force: the next selected day", TRUE, OnDay(1, 7, 30)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Both rows write to the same database, so the second starts with one stored and must end with
    // two; back() is then the newest.
    const std::size_t before = All().size();
    ASSERT_TRUE(CreateTrigger(entry, row.force));
    const std::vector<Stored> stored = All();
    ASSERT_EQ(stored.size(), before + 1);
    const Stored& n = stored.back();
    EXPECT_EQ(n.type, CNT_TIME);
    EXPECT_EQ(n.event, 0u);
    EXPECT_EQ(n.status, 0u);
    EXPECT_EQ(n.application, OwnPath());
    EXPECT_EQ(n.arguments, Arguments(entry));
    // Hour and minute are written as 0x41 plus the value: 7 gives 0x48, H, and 30 gives 0x5F, the
    // underscore.
    EXPECT_EQ(n.arguments.substr(0, 5), std::u16string(u"\u00BE\u0083H_ "));
    EXPECT_TRUE(SameTime(n.start, row.start));
    EXPECT_TRUE(SameTime(n.end, SYSTEMTIME{}));
  }
}

TEST_F(CreateTriggerTest, ADisabledEntryIsRegisteredLikeAnyOther) {
  ASSERT_TRUE(CreateTrigger(Entry(0x82, 0x80, 6, 0, u"\\bin\\true"), TRUE));
  const std::vector<Stored> stored = All();
  ASSERT_EQ(stored.size(), 1u);
  // Monday 07:30 with force, Mondays only: a week ahead.
  EXPECT_TRUE(SameTime(stored[0].start, OnDay(7, 6, 0)));
}

// 24 and 60 are the first values out of range, and 0xBF is what 0x00 minus 0x41 wraps to in a
// byte.
TEST_F(CreateTriggerTest, UnschedulableEntriesAreRefusedSilently) {
  struct Row {
    const char* label;
    CScheduleEntry entry;
  } rows[] = {
      {"no weekday", Entry(0x00, 0x82, 7, 30, u"\\bin\\true")},
      {"marker only", Entry(0x80, 0x82, 7, 30, u"\\bin\\true")},
      // Only an argument string this program did not write holds these.
      {"hour 24", Entry(0xBE, 0x82, 24, 30, u"\\bin\\true")},
      {"minute 60", Entry(0xBE, 0x82, 7, 60, u"\\bin\\true")},
      {"hour 0xBF from a code unit below 0x41", Entry(0xBE, 0x82, 0xBF, 0, u"\\bin\\true")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ::testing::internal::CaptureStderr();
    const BOOL created = CreateTrigger(row.entry, TRUE);
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(created);
    EXPECT_THAT(shown, Not(HasSubstr("Could not create Notification Trigger")));
  }
  EXPECT_TRUE(All().empty());
}

TEST_F(CreateTriggerTest, ARefusedRegistrationShowsTheMessage) {
  BreakDevice();
  ::testing::internal::CaptureStderr();
  // The entry itself is schedulable, so the refusal can only come from the broken device.
  const BOOL created = CreateTrigger(Entry(0xBE, 0x82, 7, 30, u"\\bin\\true"), TRUE);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  // Has to come before All, which would fail the test on the broken folder.
  RestoreDevice();
  EXPECT_FALSE(created);
  EXPECT_THAT(shown, HasSubstr("Could not create Notification Trigger"));
  EXPECT_THAT(shown, HasSubstr("Morrowset"));
  EXPECT_TRUE(All().empty());
}

}  // namespace
}  // namespace morrowset::test
