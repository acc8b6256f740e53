// A scheduled run with host power on, from end to end: the real service fires the entry, the
// real morrowset finds the host woken by our alarm, keeps it awake for the program and asks a
// fake logind to put it back to sleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "notify.h"
#include "platform/client/DeviceSettings.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "schedule/ScheduleEntry.h"
#include "tests/app/e2e/EventLog.h"
#include "tests/support/Dates.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "tests/support/Triggers.h"
#include "tests/support/Wait.h"
#include "windows.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// Long enough for a loaded, sanitised machine; only a hang reaches it.
constexpr std::chrono::seconds kGenerous(120);

class HostPowerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bin_dir().empty()) << "MORROWSET_BIN names the build's bin folder";
    MORROWSET_SKIP_WITHOUT(m_logind);
    // The program notes its start and its parent (the run), then waits for the test's word:
    // the lock is looked at while it surely runs.
    m_script = m_device.path() / "program.sh";
    std::ofstream script(m_script);
    script << "#!/bin/sh\necho \"started $PPID\" >> \"$MORROWSET_DEVICE/record.log\"\n"
           << "i=0\nwhile [ ! -e \"$MORROWSET_DEVICE/go\" ] && [ $i -lt 200 ]; do sleep 0.1; "
              "i=$((i+1)); done\n"
           << "echo ended >> \"$MORROWSET_DEVICE/record.log\"\n";
    script.close();
    fs::permissions(m_script, fs::perms::owner_all);
    ASSERT_EQ(run_tool({"clock", "zone", "Europe/Berlin"}).status, 0);
    ASSERT_TRUE(platform::client::set_host_power(true)) << platform::describe_last_error();
  }

  // An entry for every day at 07:30 that wakes the device and suspends it after its program;
  // registered for Monday as the editor would leave it, with the device clock just before.
  void ArmAndReachMonday() {
    CScheduleEntry entry;
    entry.m_days = 0xFE;
    entry.m_flags = static_cast<BYTE>(0x80 | SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND);
    entry.m_hour = 7;
    entry.m_minute = 30;
    const std::u16string command = device_path(m_script);
    command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
    WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
    entry.FormatArguments(arguments);
    const std::u16string text = arguments;
    const SYSTEMTIME monday = monday_ahead();
    ASSERT_NE(register_notification(device_path(bin_dir() / "morrowset"), &text,
                                    day_after(monday, 0, 7, 30)),
              nullptr);
    // The service saw the host resume a moment ago, at our alarm; the desktop has been idle
    // since long before.
    const platform::core::HostClocks now = platform::core::read_host_clocks();
    const platform::core::HostTime wall =
        std::chrono::floor<std::chrono::milliseconds>(now.realtime) -
        std::chrono::milliseconds{500};
    const platform::notify::HostResume resume{
        wall,
        std::chrono::floor<std::chrono::microseconds>(now.monotonic) -
            std::chrono::milliseconds{500},
        wall - std::chrono::milliseconds{500}, true};
    ASSERT_TRUE(platform::notify::record_host_resume(resume)) << platform::describe_last_error();
    m_logind.add_display_session(
        static_cast<std::uint32_t>(getuid()), true,
        morrowset::test::logind_us(resume.monotonic - std::chrono::hours{1}));
    m_logind.clear_calls();
    ASSERT_EQ(run_tool({"clock", "set", wall_text(day_after(monday, 0, 7, 29, 59))}).status, 0);
  }

  // Waits for the program to have started; the run's pid (its parent), or 0.
  pid_t ProgramStarted() {
    const fs::path record = m_device.path() / "record.log";
    if (!wait_until([&] { return read_file(record).find("started") != std::string::npos; },
                    kGenerous)) {
      ADD_FAILURE() << "the program did not start\n" << Joined(LogLines());
      return 0;
    }
    std::istringstream line(read_file(record).substr(read_file(record).find("started") + 8));
    pid_t run = 0;
    line >> run;
    return run;
  }

  void LetTheProgramEnd() { std::ofstream(m_device.path() / "go").put('\n'); }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  FakeLogind m_logind;  // outlives the device, whose service is stopped first
  TempDevice m_device;
  fs::path m_script;
};

TEST_F(HostPowerEndToEnd, TheLogShowsTheWakeTheRunAndTheSuspendRequest) {
  ArmAndReachMonday();
  ASSERT_GT(ProgramStarted(), 0);
  EXPECT_EQ(m_logind.sleep_locks("morrowset"), 1u) << "the host was not kept awake for the program";
  LetTheProgramEnd();
  ASSERT_TRUE(wait_until([&] { return FindLine(LogLines(), 0, {"host-suspend"}) >= 0; }, kGenerous))
      << Joined(LogLines());

  const std::vector<std::string> lines = LogLines();
  const long reading = FindLine(lines, 0, {"host-state", "\"unattended\"", "woken-by-us"});
  const long held = FindLine(lines, reading, {"keep-awake", "\"held\""});
  const long forced = FindLine(lines, held, {"\"power\"", "\"to\":\"on\""});
  const long started = FindLine(lines, forced, {"\"process\"", "program.sh"});
  const long released = FindLine(lines, started, {"keep-awake", "\"released\""});
  const long asked = FindLine(lines, released, {"host-suspend", "\"requested\":true"});
  EXPECT_GE(reading, 0) << Joined(lines);
  EXPECT_GT(held, reading) << Joined(lines);
  EXPECT_GT(forced, held) << Joined(lines);
  EXPECT_GT(started, forced) << Joined(lines);
  EXPECT_GT(released, started) << Joined(lines);
  EXPECT_GT(asked, released) << Joined(lines);

  const std::vector<FakeCall> suspends = m_logind.calls("Suspend");
  ASSERT_EQ(suspends.size(), 1u);
  EXPECT_EQ(suspends[0].args, std::vector<std::string>{"false"});
  EXPECT_EQ(m_logind.sleep_locks("morrowset", true), 0u);
}

TEST_F(HostPowerEndToEnd, AKilledRunLeavesNoLockAndAsksNoSuspend) {
  ArmAndReachMonday();
  const pid_t run = ProgramStarted();
  ASSERT_GT(run, 0);
  ASSERT_EQ(m_logind.sleep_locks("morrowset"), 1u);
  ASSERT_EQ(kill(run, SIGKILL), 0) << "the run " << run << " is gone already";
  EXPECT_EQ(m_logind.sleep_locks("morrowset", true), 0u) << "the lock outlived its run";
  LetTheProgramEnd();
  EXPECT_TRUE(m_logind.calls("Suspend").empty());
}

}  // namespace
}  // namespace morrowset::test
