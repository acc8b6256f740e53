// The scheduled run: decode, re-arm with force, run, clear, as the exact platform calls in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ScheduledRun.h"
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
using ::testing::ElementsAreArray;

// ScheduledRun is driven with encoded argument strings, and the lines the platform double records
// are compared with expected ones. Apart from the Friday test, which looks at a single line, the
// whole list is matched, so an added, dropped or reordered call fails. The string constants and
// builders below repeat the double's wording character for character and have to change together
// with it. A run alters the double's shared notifications and record, so SetUp restores and seeds
// them before each run in the fixture, including each row of the table test.
constexpr char16_t kOwnPath[] = u"\\Program Files\\Morrowset\\morrowset.exe";
constexpr char kModule[] = "GetModuleFileNameW(null, 260)";
constexpr char kEnumerate[] = "CeGetUserNotificationHandles(256)";

// Monday to Friday at 07:30, wake, enabled and suspend, as the device hands it over.
const std::u16string kWeekdayArgs = u"\u00BE\u0087H_ \\Program Files\\Tools\\sync.exe /quiet";

// The trigger's size is computed because the structure holds pointers, whose width depends on the
// build. The application has to equal the default modulePath in Script, since that is the path a
// run gets for itself.
std::string Register(const std::u16string& arguments, const SYSTEMTIME& start) {
  return "CeSetUserNotificationEx(null, {size=" + std::to_string(sizeof(CE_NOTIFICATION_TRIGGER)) +
         ", type=2, event=0, app=\"" + show(kOwnPath) + "\", args=\"" + show(arguments) +
         "\", start=" + show(start) + ", end=0}, null)";
}

// The double prints *needed before writing to it. A successful read leaves a nonzero size there,
// so the 0 expected in successive reads means the count starts from zero each time.
std::string Read(int n) {
  return "CeGetUserNotification(notification#" + std::to_string(n) + ", 8192, *needed=0)";
}
std::string Remove(int n) {
  return "CeClearUserNotification(notification#" + std::to_string(n) + ")";
}

// The program's path contains a space, so the expected split between program and arguments falls
// after sync.exe, not at the first space.
const std::string kStartSync =
    "CreateProcessW(\"\\Program Files\\Tools\\sync.exe\", \"/quiet\", null, null, 0, 0x0, null, "
    "null, {cb=68, rest 0}, {0})";

class ScheduledRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: reset replaces the whole script, so anything set before it would be lost.
    morrowset::test::fake::reset();
    // Monday's notification has just fired; a notification of another program sits beside it.
    script().notifications = {
        {notification(1), CNS_SIGNALLED, CNT_TIME, kOwnPath, kWeekdayArgs, kMonday},
        {notification(2), CNS_SIGNALLED, CNT_TIME, u"\\Windows\\alarm.exe", u"x", kMonday},
    };
    // The weekday test expects this reported state to be answered with SetSystemPowerState and a
    // two-second Sleep before the program starts.
    script().powerFlags = POWER_STATE_SUSPEND;
  }
  void TearDown() override { morrowset::test::fake::reset(); }

  const SYSTEMTIME kMonday = wall_time(2027, 3, 1, 7, 30);
  TimeZoneGuard m_zone{"Europe/Berlin"};
  ClockGuard m_clock{wall_time(2027, 3, 1, 7, 30, 0, 40)};
};

// The closing pass: Monday's fired notification goes, the other program's stays, and a
// notification registered by this run (notification#100, Tuesday) is read and kept.
std::vector<std::string> ClearPass(bool reArmed) {
  // Notifications 1 and 2 are both signalled with the same start time, so a Remove for 1 alone
  // shows that status and time do not decide it.
  std::vector<std::string> pass = {kModule, kEnumerate, Read(1), Remove(1), Read(2)};
  if (reArmed) pass.push_back(Read(100));
  return pass;
}

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The clock stands 40 ms past Monday's 07:30, so the next start is Tuesday 2 March. Re-arming is
// expected before anything that could wait on the program, and clearing after both process handles
// are closed.
TEST_F(ScheduledRunTest, WeekdayEntryWakesRunsSuspendsAndTidiesUp) {
  ScheduledRun(kWeekdayArgs.c_str());
  const std::vector<std::string> expected = Join(
      {
          kModule,
          Register(kWeekdayArgs, wall_time(2027, 3, 2, 7, 30)),
          "CloseHandle(notification#100)",
          "GetSystemPowerState(ptr, 50, *flags=0x0)",
          "SetSystemPowerState(null, 0x10000, 0x1000)",
          "Sleep(2000)",
          kStartSync,
          "WaitForSingleObject(process, 30000)",
          "keybd_event(0xDF, 0, 0x0, 0)",
          "keybd_event(0xDF, 0, 0x2, 0)",
          "CloseHandle(process)",
          "CloseHandle(thread)",
      },
      ClearPass(true));
  EXPECT_THAT(calls(), ElementsAreArray(expected));
}

TEST_F(ScheduledRunTest, FridayReArmsForMonday) {
  // From Friday 5 March the next chosen day is Monday 8 March; the two days between are skipped.
  m_clock.set(wall_time(2027, 3, 5, 7, 30, 0, 40));
  ScheduledRun(kWeekdayArgs.c_str());
  // Stops the test before the index below could run past the end; entry 0 is the module name
  // lookup.
  ASSERT_GE(calls().size(), 2u);
  EXPECT_EQ(calls()[1], Register(kWeekdayArgs, wall_time(2027, 3, 8, 7, 30)));
}

// One row of the table: beforeClear holds the lines expected ahead of the closing pass, and
// reArmed tells whether that pass also reads notification#100.
struct RunCase {
  const char* label;
  std::u16string arguments;
  bool registrationSucceeds;
  std::vector<std::string> beforeClear;
  bool reArmed;
};

TEST_F(ScheduledRunTest, EveryPathReArmsRunsAndClearsInThatOrder) {
  // 0x85 is the weekday entry's 0x87 without bit 0x02, which marks it enabled. The 0x82 below
  // keeps that bit and drops the other two, so no power or key calls are expected.
  const std::u16string disabled = u"\u00BE\u0085H_ \\Program Files\\Tools\\sync.exe /quiet";
  const std::u16string plain = u"\u00BE\u0082H_ \\Program Files\\Tools\\sync.exe /quiet";
  const std::string release[] = {"CloseHandle(process)", "CloseHandle(thread)"};
  const RunCase cases[] = {
      {"disabled: re-armed for its next day, runs nothing",
       disabled,
       true,
       {kModule, Register(disabled, wall_time(2027, 3, 2, 7, 30)), "CloseHandle(notification#100)"},
       true},
      // Position 4 is not a space: the empty entry, neither re-armed nor run.
      {"malformed command line",
       u"\u00BE\u0082H_x\\Program Files\\Tools\\sync.exe",
       true,
       {},
       false},
      {"too short", u"\u00BE\u0082", true, {}, false},
      {"registration failure: the message, then the command runs anyway",
       plain,
       false,
       {kModule, Register(plain, wall_time(2027, 3, 2, 7, 30)),
        "MessageBoxW(null, \"Could not create Notification Trigger\", \"Morrowset\", 0x0)",
        kStartSync, release[0], release[1]},
       false},
      {"no weekday: not re-armed, silently, but it runs",
       u"\u0080\u0082H_ \\Program Files\\Tools\\sync.exe /quiet",
       true,
       {kStartSync, release[0], release[1]},
       false},
      // 0x41 + 24 and 0x41 + 60: only a string this program did not write holds them.
      {"hour 24: not re-armed, silently",
       u"\u00BE\u0082Y_ \\Program Files\\Tools\\sync.exe /quiet",
       true,
       {kStartSync, release[0], release[1]},
       false},
      {"minute 60: not re-armed, silently",
       u"\u00BE\u0082H} \\Program Files\\Tools\\sync.exe /quiet",
       true,
       {kStartSync, release[0], release[1]},
       false},
      {"23:59 is still in range",
       u"\u00BE\u0082X| \\Program Files\\Tools\\sync.exe /quiet",
       true,
       {kModule,
        Register(u"\u00BE\u0082X| \\Program Files\\Tools\\sync.exe /quiet",
                 wall_time(2027, 3, 2, 23, 59)),
        "CloseHandle(notification#100)", kStartSync, release[0], release[1]},
       true},
  };
  for (const RunCase& row : cases) {
    SCOPED_TRACE(row.label);
    // The previous row removed notification 1, may have added notification#100 and left its lines
    // in the record. Seeding again also restarts the numbering at 100.
    SetUp();
    // Set after SetUp, which would otherwise put the default back.
    script().registrationSucceeds = row.registrationSucceeds;
    ScheduledRun(row.arguments.c_str());
    EXPECT_THAT(calls(), ElementsAreArray(Join(row.beforeClear, ClearPass(row.reArmed))));
  }
}

// Runs without the fixture, so the notification list is empty and the enumeration is followed by
// no reads.
TEST(ScheduledRunEmpty, AbsentCommandLineOnlyClears) {
  morrowset::test::fake::reset();
  ScheduledRun(nullptr);
  EXPECT_THAT(calls(), ElementsAreArray({kModule, kEnumerate}));
  morrowset::test::fake::reset();
}

}  // namespace
