// The power calls with host power on, against a fake logind: the scenarios of a scheduled run,
// played as the run makes them (read, force on, wait, power key).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/client/DeviceSettings.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "platform/power/WokenByUs.h"
#include "pm.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"
#include "winuser.h"

namespace {

using morrowset::test::FakeLogind;
using morrowset::test::Logged;
using morrowset::test::logind_us;
using platform::core::HostClocks;
using platform::notify::HostResume;
using namespace std::chrono_literals;

// Python source that the fake runs as the body of Suspend. Raising the exception answers the
// caller with a D-Bus error of that name, as logind does when it refuses.
constexpr const char* kNeedsAuthentication =
    "raise dbus.exceptions.DBusException('Interactive authentication required.', "
    "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')";
constexpr const char* kDenied =
    "raise dbus.exceptions.DBusException('Access denied', "
    "name='org.freedesktop.DBus.Error.AccessDenied')";

// Asks for the flags alone, with no buffer for the state's name. Each call leaves one "host-state"
// record when host power is on, so a test that counts those records must call it just as often.
DWORD ReadFlags() {
  DWORD flags = 0;
  EXPECT_EQ(GetSystemPowerState(nullptr, 0, &flags), ERROR_SUCCESS)
      << platform::describe_last_error();
  return flags;
}

// One full press, down and up. The tests expect a single "host-suspend" decision for the pair.
void PressPowerOff() {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
}

// What the service would have recorded at a resume `ago_s` seconds back by both clocks.
HostResume ResumeAgo(double ago_s, bool woken_by_us) {
  // Both clocks come from one reading and are moved back by the same amount, so they describe the
  // same instant.
  const HostClocks now = platform::core::read_host_clocks();
  const auto ago =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::duration<double>(ago_s));
  const platform::core::HostTime wall =
      std::chrono::floor<std::chrono::milliseconds>(now.realtime - ago);
  // The alarm is put 500 ms before the resume whatever `woken_by_us` says. A row with false
  // therefore tests the recorded flag, not the distance between alarm and resume.
  return {wall, std::chrono::floor<std::chrono::microseconds>(now.monotonic - ago), wall - 500ms,
          woken_by_us};
}

class HostPower : public testing::Test {
 protected:
  void SetUp() override {
    // The skip comes first because nothing below means anything without the fake; a skip in SetUp
    // also keeps the test body from running.
    MORROWSET_SKIP_WITHOUT(m_logind);
    ASSERT_TRUE(platform::client::set_host_power(true)) << platform::describe_last_error();
  }

  morrowset::test::TempDevice m_device;
  FakeLogind m_logind;
};

TEST(HostPowerRun, SuspendsOnlyWhenNothingSpeaksAgainstIt) {
  const auto uid = static_cast<std::uint32_t>(getuid());
  // None and NoSession both lack a graphical session, but only NoSession makes the user known to
  // logind. The first leaves idleness unknown and reads as attended, the second reads as
  // unattended.
  enum class Idle { BeforeResume, InputSince, None, NoSession };
  enum class During { Nothing, Input, ForeignLock };
  struct Row {
    const char* label;
    bool woken_by_us;
    double resumed_ago_s;
    Idle idle;
    During during;             // between the reading and the power key
    const char* suspend_code;  // replaces the fake's Suspend when set
    const char* can_suspend;
    bool unattended;     // GetSystemPowerState's reading
    // Null belongs only with `unattended` false: such a row ends before the reason is turned into
    // a std::string, which must not be given a null pointer.
    const char* reason;  // the power key's "host-suspend" reason; null: no key pressed
  };
  const Row rows[] = {
      {"woken by us, idle", true, 1, Idle::BeforeResume, During::Nothing, nullptr, "yes", true,
       "woken-by-us"},
      {"user input since the resume", true, 1, Idle::InputSince, During::Nothing, nullptr, "yes",
       false, nullptr},
      {"resume far from the alarm", false, 1, Idle::BeforeResume, During::Nothing, nullptr, "yes",
       false, nullptr},
      {"idle unknown: no graphical session", true, 1, Idle::None, During::Nothing, nullptr, "yes",
       false, nullptr},
      {"resume long before the run", true, 300, Idle::BeforeResume, During::Nothing, nullptr,
       "yes", false, nullptr},
      {"input while the program ran", true, 1, Idle::BeforeResume, During::Input, nullptr, "yes",
       true, "user-input"},
      {"another program blocks sleep", true, 1, Idle::BeforeResume, During::ForeignLock, nullptr,
       "yes", true, "inhibited"},
      {"suspend denied", true, 1, Idle::BeforeResume, During::Nothing, kDenied, "yes", true,
       "denied"},
      {"logind cannot suspend here", true, 1, Idle::BeforeResume, During::Nothing, nullptr, "na",
       true, "cannot-suspend"},
      // Lingering only: no one of the user is at the machine, and logind says why it refuses.
      {"no session at all; suspend needs authentication", true, 1, Idle::NoSession,
       During::Nothing, kNeedsAuthentication, "challenge", true, "denied"},
      {"no session at all; a polkit rule allows it", true, 1, Idle::NoSession, During::Nothing,
       nullptr, "challenge", true, "woken-by-us"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Device and fake are new for each row, so log records, calls and locks of one row cannot be
    // counted in the next.
    morrowset::test::TempDevice device;
    FakeLogind logind;
    MORROWSET_SKIP_WITHOUT(logind);
    ASSERT_TRUE(platform::client::set_host_power(true)) << platform::describe_last_error();
    const HostResume resume = ResumeAgo(row.resumed_ago_s, row.woken_by_us);
    ASSERT_TRUE(platform::notify::record_host_resume(resume)) << platform::describe_last_error();
    // Idle since an hour before the resume, or since boot on a machine up for less.
    const std::uint64_t hour_before = logind_us(resume.monotonic - 1h);
    if (row.idle == Idle::BeforeResume) logind.add_display_session(uid, true, hour_before);
    if (row.idle == Idle::NoSession) logind.add_user(uid);
    if (row.idle == Idle::InputSince) {
      // With a resume 1 s ago this lies half a second back: after the resume, but not in the
      // future.
      logind.add_display_session(uid, true, logind_us(resume.monotonic + 500ms));
    }
    if (row.suspend_code != nullptr) logind.add_method("Suspend", "b", "", row.suspend_code);
    logind.add_method("CanSuspend", "", "s", std::string("ret = '") + row.can_suspend + "'");
    // Forgets the calls made while setting up, so the counts below are those of the run alone.
    logind.clear_calls();

    // The run: read; when not on, force on, and with the program done press the power key.
    const DWORD flags = ReadFlags();
    EXPECT_EQ(flags, row.unattended ? POWER_STATE_UNATTENDED : POWER_STATE_ON);
    ASSERT_EQ(Logged("host-state").size(), 1u);
    // An attended host ends the row here: the reading by itself must neither take a sleep lock nor
    // ask for a suspend.
    if (flags == POWER_STATE_ON) {
      EXPECT_TRUE(logind.calls("Suspend").empty());
      EXPECT_EQ(logind.sleep_locks("morrowset"), 0u);
      continue;
    }
    ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE), ERROR_SUCCESS);
    EXPECT_EQ(logind.sleep_locks("morrowset"), 1u) << "no lock kept the host awake for the run";
    int foreign = -1;
    // The session turns active after the reading said unattended, so the decision at the power key
    // has to look at the idle state again.
    if (row.during == During::Input)
      logind.set_idle_hint(false, logind_us(platform::core::MonotonicClock::now()));
    if (row.during == During::ForeignLock) {
      // The lock lasts as long as this descriptor is open, so it is kept until the row's checks
      // are done and closed at the end.
      foreign = logind.inhibit("sleep", "player", "playing a film", "block");
    }
    PressPowerOff();
    EXPECT_EQ(logind.sleep_locks("morrowset", true), 0u)
        << "the power key left the run's lock held";

    const bool requested = std::string(row.reason) == "woken-by-us";
    const std::vector<morrowset::test::FakeCall> suspends = logind.calls("Suspend");
    // A denied suspend was sent but not carried out, so it counts as attempted and not as
    // requested. For "inhibited", "user-input" and "cannot-suspend" both are false and no call may
    // reach logind.
    const bool attempted = requested || std::string(row.reason) == "denied";
    ASSERT_EQ(suspends.size(), attempted ? 1u : 0u) << "exactly one request, never a retry";
    if (attempted) {
      // The argument of logind's Suspend is `interactive`; false means that no one is to be asked
      // for a password, as no one is there to answer.
      EXPECT_EQ(suspends[0].args, std::vector<std::string>{"false"});
    }
    const std::vector<nlohmann::json> decisions = Logged("host-suspend");
    ASSERT_EQ(decisions.size(), 1u) << "logged once";
    EXPECT_EQ(decisions[0]["requested"], requested);
    EXPECT_EQ(decisions[0]["reason"], row.reason);
    if (row.during == During::ForeignLock) {
      // The detail names the holder and its reason, the second and third arguments of the inhibit
      // call above.
      EXPECT_EQ(decisions[0]["detail"], "player: playing a film");
    }
    if (std::string(row.reason) == "denied") {
      // This compares pointers, not text, which works because the rows store the constant itself.
      const std::string said =
          row.suspend_code == kDenied ? "Access denied" : "Interactive authentication required";
      EXPECT_NE(decisions[0]["detail"].get<std::string>().find(said), std::string::npos);
    }
    // The emulated state records what happened: asleep only when the host was put to sleep.
    EXPECT_EQ(platform::notify::power_state(), requested ? platform::notify::PowerState::Suspended
                                                         : platform::notify::PowerState::On);
    if (foreign >= 0) close(foreign);
  }
}

TEST_F(HostPower, OffLeavesLogindAlone) {
  // SetUp turned the setting on, so it is turned off again before anything is recorded or called.
  ASSERT_TRUE(platform::client::set_host_power(false));
  const auto uid = static_cast<std::uint32_t>(getuid());
  const HostResume resume = ResumeAgo(1, true);
  ASSERT_TRUE(platform::notify::record_host_resume(resume));
  // Idle since 0, with a resume by our alarm 1 s ago: apart from the setting, the conditions are
  // those of an unattended run, so only the setting can keep logind out of it.
  m_logind.add_display_session(uid, true, 0);
  m_logind.clear_calls();
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_UNATTENDED, 0), ERROR_SUCCESS);
  EXPECT_EQ(ReadFlags(), POWER_STATE_UNATTENDED);  // the emulated state, as ever
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE), ERROR_SUCCESS);
  PressPowerOff();
  // With the setting off the power key suspends the emulated device even though no host suspend
  // was requested.
  EXPECT_EQ(platform::notify::power_state(), platform::notify::PowerState::Suspended);
  EXPECT_TRUE(m_logind.calls().empty());
  EXPECT_TRUE(Logged("host-state").empty());
  EXPECT_TRUE(Logged("host-suspend").empty());
}

TEST_F(HostPower, WithoutLogindTheHostIsAttendedAndTheRunGoesOn) {
  // Set in the body, so SetUp has already run against the fake; the guard ends before the
  // fixture's members do.
  const morrowset::test::EnvGuard nowhere("DBUS_SYSTEM_BUS_ADDRESS",
                                          "unix:path=/nonexistent/morrowset/bus");
  // The resume is recent and ours, which leaves the unreadable idle state as the reason for the
  // attended reading.
  ASSERT_TRUE(platform::notify::record_host_resume(ResumeAgo(1, true)));
  EXPECT_EQ(ReadFlags(), POWER_STATE_ON);
  std::vector<nlohmann::json> readings = Logged("host-state");
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0]["reason"], "idle-unknown");
  EXPECT_NE(readings[0]["detail"].get<std::string>().find("system bus"), std::string::npos);

  // Forced on anyway (by a caller of its own): the state changes, the missing lock is logged.
  EXPECT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE), ERROR_SUCCESS);
  // The missing lock is reported only in the log: the call above still returned ERROR_SUCCESS.
  const std::vector<nlohmann::json> locks = Logged("keep-awake");
  ASSERT_EQ(locks.size(), 1u);
  EXPECT_EQ(locks[0]["event"], "failed");
  PressPowerOff();
  const std::vector<nlohmann::json> decisions = Logged("host-suspend");
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0]["requested"], false);
  // The reading found the host attended, so this run may not put it to sleep, although the
  // recorded resume says woken by us. The emulated state stays On to match the host.
  EXPECT_EQ(decisions[0]["reason"], "not-woken-by-this-run");
  EXPECT_EQ(platform::notify::power_state(), platform::notify::PowerState::On);
}

}  // namespace
