// The executable's path read whole or not used: the store's three passes with a path of the
// longest length that fits and with ones that the platform cuts short.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
using morrowset::test::fake::show;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kModule[] = "GetModuleFileNameW(null, 260)";
constexpr char kMessage[] =
    R"(MessageBoxW(null, "Could not create Notification Trigger", "Morrowset", 0x0))";

// A path of `length` code units ending in \morrowset.
std::u16string PathOf(std::size_t length) {
  const std::u16string name = u"\\morrowset";
  return u"\\" + std::u16string(length - 1 - name.size(), u'd') + name;
}

struct Row {
  const char* label;
  std::size_t length;
  bool whole;
};
const Row kRows[] = {
    {"259 code units: the longest that fits with its terminator", 259, true},
    {"260 code units: cut by one", 260, false},
    {"300 code units", 300, false},
};

class OwnPathTest : public ::testing::Test {
 protected:
  void SetUp() override { morrowset::test::fake::reset(); }
  void TearDown() override { morrowset::test::fake::reset(); }

  // One own notification that has fired, listed under the path cut to 259 code units: what a
  // program whose name was cut short would take for its own.
  void Prepare(const Row& row) {
    morrowset::test::fake::reset();
    script().modulePath = PathOf(row.length);
    script().notifications = {{notification(1), CNS_SIGNALLED, CNT_TIME,
                               script().modulePath.substr(0, 259), u"\u00BE\u0082H_ a",
                               wall_time(2027, 3, 1, 7, 0)}};
  }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  ClockGuard m_clock{wall_time(2027, 3, 1, 7, 30, 0, 0)};
};

TEST_F(OwnPathTest, CreateTriggerRegistersOnlyUnderTheWholePath) {
  CScheduleEntry entry;
  entry.m_days = 0x3E;
  entry.m_hour = 8;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    Prepare(row);
    EXPECT_EQ(CreateTrigger(entry, FALSE), row.whole ? TRUE : FALSE);
    if (row.whole) {
      EXPECT_THAT(calls(), Contains(HasSubstr("app=\"" + show(script().modulePath) + "\"")));
      EXPECT_THAT(calls(), Not(Contains(kMessage)));
    } else {
      // Refused as any registration the database refuses: the message, and nothing stored.
      EXPECT_THAT(calls(), ElementsAre(kModule, kMessage));
    }
  }
}

TEST_F(OwnPathTest, ClearTriggersAndLoadEntriesTouchNothingUnderACutName) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.label);
    Prepare(row);
    const std::unique_ptr<CScheduleNode> list(LoadEntries());
    EXPECT_EQ(list != nullptr, row.whole);

    Prepare(row);
    EXPECT_EQ(ClearTriggers(TRUE), row.whole ? S_OK : E_FAIL);
    if (row.whole) {
      EXPECT_THAT(calls(), Contains("CeClearUserNotification(notification#1)"));
    } else {
      EXPECT_THAT(calls(), ElementsAre(kModule));
    }
  }
}

}  // namespace
