// RunCommand: the exact platform calls of each power path, and the split of the command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/RunCommand.h"
#include "tests/app/double/PlatformDouble.h"

namespace {

using morrowset::test::fake::calls;
using morrowset::test::fake::script;
using ::testing::ElementsAreArray;

// The expected calls are compared as text, so each constant must match the double's rendering
// character for character. Here the flags value is part of the text: it must be 0 when the call is
// made.
constexpr char kGetPower[] = "GetSystemPowerState(ptr, 50, *flags=0x0)";
constexpr char kForceOn[] = "SetSystemPowerState(null, 0x10000, 0x1000)";
constexpr char kSettle[] = "Sleep(2000)";
// The wait is bounded at 30000 ms, so a program that never ends can hold up the off key for half a
// minute at most.
constexpr char kWaitForProgram[] = "WaitForSingleObject(process, 30000)";
constexpr char kOffDown[] = "keybd_event(0xDF, 0, 0x0, 0)";
constexpr char kOffUp[] = "keybd_event(0xDF, 0, 0x2, 0)";
constexpr char kCloseProcess[] = "CloseHandle(process)";
constexpr char kCloseThread[] = "CloseHandle(thread)";

// The structures are part of the expected text: a startup block with cb 68 and everything else
// zero, and zeroed process information. Empty arguments are still expected as "", not as null.
std::string Start(const std::string& program, const std::string& arguments) {
  return "CreateProcessW(\"" + program + "\", \"" + arguments +
         "\", null, null, 0, 0x0, null, null, {cb=68, rest 0}, {0})";
}

// The message carries the entry's whole command, before any split, so a failure shows the text
// exactly as it was scheduled.
std::string CannotStart(const std::string& command) {
  return "MessageBoxW(null, \"Morrowset could not start program\", \"" + command + "\", 0x0)";
}

// Builds an entry with the marker bit set in both days and flags, so RunCommand has to test the
// option bits individually: the disabled rows have non-zero flags and must still do nothing.
CScheduleEntry Entry(BYTE flags, const char16_t* command) {
  CScheduleEntry entry;
  entry.m_days = SCHED_MARKER | 0x3E;
  entry.m_flags = static_cast<BYTE>(SCHED_MARKER | flags);
  entry.m_hour = 7;
  entry.m_minute = 30;
  // Copies at most SCHED_COMMAND_SIZE - 1 code units, leaving the last one for the terminator. A
  // longer text would be cut without notice.
  for (std::size_t i = 0; command[i] != 0 && i + 1 < SCHED_COMMAND_SIZE; ++i) {
    entry.m_command[i] = command[i];
  }
  return entry;
}

// The recorded calls and the scripted answers live outside the fixture and outlast a test, so they
// are reset on both sides of each one.
class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { morrowset::test::fake::reset(); }
  void TearDown() override { morrowset::test::fake::reset(); }
};

constexpr char16_t kSync[] = u"\\Program Files\\Tools\\sync.exe /quiet";
// Spelled out by hand rather than derived from kSync, so that the split itself is under test. A
// change to kSync must be repeated here and in the CannotStart texts below.
const std::string kSyncStart = Start("\\Program Files\\Tools\\sync.exe", "/quiet");

struct PowerCase {
  const char* label;
  BYTE flags;
  DWORD devicePower;  // what GetSystemPowerState reports
  bool starts;
  // Matters only in rows whose expected calls include the wait; the others just fill it in.
  DWORD waitResult;
  // The complete sequence in order: a missing, extra or swapped call fails the row, and an empty
  // list demands no call at all.
  std::vector<std::string> expected;
};

TEST_F(RunCommandTest, PowerPathsMakeExactlyTheirCalls) {
  const PowerCase cases[] = {
      {"enabled only: start and release the handles",
       SCHED_ENABLED,
       POWER_STATE_SUSPEND,
       true,
       WAIT_OBJECT_0,
       {kSyncStart, kCloseProcess, kCloseThread}},
      {"disabled: nothing at all, even with wake and suspend",
       SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_SUSPEND,
       true,
       WAIT_OBJECT_0,
       {}},
      {"wake from suspend, no suspend afterwards",
       SCHED_ENABLED | SCHED_WAKE,
       POWER_STATE_SUSPEND,
       true,
       WAIT_OBJECT_0,
       {kGetPower, kForceOn, kSettle, kSyncStart, kCloseProcess, kCloseThread}},
      // Unattended is not fully on: the screen is off, so the device is forced on.
      {"wake from unattended",
       SCHED_ENABLED | SCHED_WAKE,
       POWER_STATE_UNATTENDED,
       true,
       WAIT_OBJECT_0,
       {kGetPower, kForceOn, kSettle, kSyncStart, kCloseProcess, kCloseThread}},
      {"wake and suspend: wait for the program, then the off key",
       SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_SUSPEND,
       true,
       WAIT_OBJECT_0,
       {kGetPower, kForceOn, kSettle, kSyncStart, kWaitForProgram, kOffDown, kOffUp, kCloseProcess,
        kCloseThread}},
      {"a program still running after 30 s does not keep the device awake",
       SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_SUSPEND,
       true,
       WAIT_TIMEOUT,
       {kGetPower, kForceOn, kSettle, kSyncStart, kWaitForProgram, kOffDown, kOffUp, kCloseProcess,
        kCloseThread}},
      {"already on: no change, no wait, no suspend",
       SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_ON,
       true,
       WAIT_OBJECT_0,
       {kGetPower, kSyncStart, kCloseProcess, kCloseThread}},
      // Other bits beside POWER_STATE_ON still mean fully on.
      {"on with more flags",
       SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_ON | POWER_STATE_IDLE,
       true,
       WAIT_OBJECT_0,
       {kGetPower, kSyncStart, kCloseProcess, kCloseThread}},
      {"suspend without wake never suspends",
       SCHED_ENABLED | SCHED_SUSPEND,
       POWER_STATE_SUSPEND,
       true,
       WAIT_OBJECT_0,
       {kSyncStart, kCloseProcess, kCloseThread}},
      {"start failure shows the message",
       SCHED_ENABLED,
       POWER_STATE_ON,
       false,
       WAIT_OBJECT_0,
       {kSyncStart, CannotStart("\\Program Files\\Tools\\sync.exe /quiet")}},
      // The message comes after the keys, so it waits for the next wake-up.
      {"start failure after waking: keys without wait, then the message",
       SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND,
       POWER_STATE_SUSPEND,
       false,
       WAIT_OBJECT_0,
       {kGetPower, kForceOn, kSettle, kSyncStart, kOffDown, kOffUp,
        CannotStart("\\Program Files\\Tools\\sync.exe /quiet")}},
  };
  for (const PowerCase& row : cases) {
    SCOPED_TRACE(row.label);
    // SetUp runs once for the whole table, so each row clears the calls of the row before. The
    // script is filled in after this, since a reset would discard it.
    morrowset::test::fake::reset();
    script().powerFlags = row.devicePower;
    script().processStarts = row.starts;
    script().waitResult = row.waitResult;
    RunCommand(Entry(row.flags, kSync));
    EXPECT_THAT(calls(), ElementsAreArray(row.expected));
  }
}

struct SplitCase {
  const char* label;
  const char16_t* command;
  std::string program;
  std::string arguments;
};

// The last backslash in the whole command decides, even one inside the arguments. In "\bin\tool  a
// b" it is at index 4 and the next space at index 9, so the program is the text before 9 and the
// arguments start at 10, keeping their own leading space.
TEST_F(RunCommandTest, SplitsAtTheFirstSpaceAfterTheLastBackslash) {
  const SplitCase cases[] = {
      {"spaces in directory names do no harm", u"\\Program Files\\Tools\\sync.exe /quiet",
       "\\Program Files\\Tools\\sync.exe", "/quiet"},
      // The last backslash is inside the arguments and no space follows it.
      {"backslash in the arguments", u"\\Windows\\viewer.exe \\Temp\\a.txt",
       "\\Windows\\viewer.exe \\Temp\\a.txt", ""},
      {"empty command", u"", "", ""},
      {"no arguments", u"\\Windows\\calc.exe", "\\Windows\\calc.exe", ""},
      {"a bare name splits from its start", u"calc.exe -x", "calc.exe", "-x"},
      {"only the first space separates", u"\\bin\\tool  a  b", "\\bin\\tool", " a  b"},
      {"a trailing space leaves empty arguments", u"\\bin\\tool ", "\\bin\\tool", ""},
      {"quotes mean nothing", u"\\\"My Tools\\run\" \"x y\"", "\\\"My Tools\\run\"", "\"x y\""},
      // The separator is looked for from the backslash inside the arguments.
      {"backslash then space in the arguments", u"\\bin\\tool a\\b c", "\\bin\\tool a\\b", "c"},
      {"a directory with a space and no arguments", u"\\My Tools\\run", "\\My Tools\\run", ""},
  };
  for (const SplitCase& row : cases) {
    SCOPED_TRACE(row.label);
    morrowset::test::fake::reset();
    const CScheduleEntry entry = Entry(SCHED_ENABLED, row.command);
    RunCommand(entry);
    // Guards the index below, which would be undefined on an empty list. A failure here ends the
    // test, so later rows are not run.
    ASSERT_FALSE(calls().empty());
    EXPECT_EQ(calls()[0], Start(row.program, row.arguments));
    // The entry's own text is left as it was.
    EXPECT_EQ(std::u16string(entry.m_command), std::u16string(row.command));
  }
}

TEST_F(RunCommandTest, ALongestCommandSplitsWhole) {
  // 1 + 250 + 1 + 7 gives 259 code units, the most an entry holds beside its terminator. The
  // program part is then 251 units and the arguments 7.
  std::u16string command = u"\\" + std::u16string(250, u'p') + u" " + std::u16string(7, u'a');
  // Should the command size change, this stops the test before it checks a text that Entry has cut
  // or that is no longer the longest.
  ASSERT_EQ(command.size(), SCHED_COMMAND_SIZE - 1);
  RunCommand(Entry(SCHED_ENABLED, command.c_str()));
  ASSERT_FALSE(calls().empty());
  EXPECT_EQ(calls()[0], Start("\\" + std::string(250, 'p'), std::string(7, 'a')));
}

TEST_F(RunCommandTest, UnstartableCommandsOfTheDeviceShowTheWholeCommand) {
  // Both fail on a device: a path ending in " \Temp\a.txt" and an empty path are no programs.
  const char16_t* commands[] = {u"\\Windows\\viewer.exe \\Temp\\a.txt", u""};
  for (const char16_t* command : commands) {
    const std::string shown = morrowset::test::fake::show(command);
    SCOPED_TRACE(shown);
    morrowset::test::fake::reset();
    script().processStarts = false;
    RunCommand(Entry(SCHED_ENABLED, command));
    // Neither command has a space after its last backslash, so all of it is the program and the
    // arguments are empty. No CloseHandle is expected, because a failed start yields no handles.
    EXPECT_THAT(calls(), ElementsAreArray({Start(shown, ""), CannotStart(shown)}));
  }
}

}  // namespace
