// Power states through GetSystemPowerState / SetSystemPowerState, and the power key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "pm.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"
#include "winuser.h"

namespace {

using morrowset::test::Logged;

constexpr DWORD kNameSize = 50;  // what the scheduled run passes

struct Reading {
  DWORD result = 0;
  std::u16string name;
  DWORD flags = 0;
};

// Name and flags start out zeroed, so a call that fills in nothing reads as an empty name and no
// flags, not as leftover memory.
Reading Read() {
  Reading reading;
  WCHAR name[kNameSize] = {};
  reading.result = GetSystemPowerState(name, kNameSize, &reading.flags);
  reading.name = name;
  return reading;
}

// A full key stroke is two events, and each gets its own entry in the key log.
void PressAndRelease(BYTE key) {
  keybd_event(key, 0, 0, 0);
  keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
}

class Power : public testing::Test {
 protected:
  morrowset::test::TempDevice m_device;
};

TEST_F(Power, AFreshDeviceIsOn) {
  const Reading reading = Read();
  EXPECT_EQ(reading.result, ERROR_SUCCESS);
  EXPECT_EQ(reading.name, u"on");
  EXPECT_EQ(reading.flags, POWER_STATE_ON);
}

TEST_F(Power, SetAndReadBack) {
  struct Row {
    const char* label;
    LPCWSTR name;
    DWORD flags;
    const char16_t* expected_name;
    DWORD expected_flags;
  };
  // The order matters, because the log count after the loop needs each row to end in a state other
  // than the one before it. From a fresh device that is on, the rows go suspended, on, unattended,
  // on, suspended, unattended, suspended, on: eight changes. A new row must differ from both its
  // neighbours.
  const Row rows[] = {
      {"suspend by flag", nullptr, POWER_STATE_SUSPEND, u"suspended", POWER_STATE_SUSPEND},
      // The scheduled run's call: on, forced.
      {"on by flag", nullptr, POWER_STATE_ON, u"on", POWER_STATE_ON},
      {"unattended by flag", nullptr, POWER_STATE_UNATTENDED, u"unattended",
       POWER_STATE_UNATTENDED},
      {"on by name", u"on", 0, u"on", POWER_STATE_ON},
      {"suspended by name", u"suspended", 0, u"suspended", POWER_STATE_SUSPEND},
      {"unattended by name, any case", u"Unattended", 0, u"unattended", POWER_STATE_UNATTENDED},
      {"the handheld's own word for suspend", u"suspend", 0, u"suspended", POWER_STATE_SUSPEND},
      // A name wins over the flags.
      {"name and flags", u"on", POWER_STATE_SUSPEND, u"on", POWER_STATE_ON},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(SetSystemPowerState(row.name, row.flags, POWER_FORCE), ERROR_SUCCESS)
        << platform::describe_last_error();
    const Reading reading = Read();
    EXPECT_EQ(reading.result, ERROR_SUCCESS);
    EXPECT_EQ(reading.name, row.expected_name);
    EXPECT_EQ(reading.flags, row.expected_flags);
    // The state is also read past the Win32 call, to show that both views agree. Copying the name
    // unit by unit into a narrow string works because the state names are plain ASCII.
    EXPECT_EQ(platform::notify::power_state(),
              platform::notify::power_state_from_string(
                  std::string(reading.name.begin(), reading.name.end())));
  }
  EXPECT_EQ(Logged("power").size(), std::size(rows));  // each row changes the state
}

TEST_F(Power, RefusesUnknownStatesAndKeepsTheCurrentOne) {
  // Unattended is neither the state of a fresh device nor one that a row below asks for, so a
  // refused call that still took effect would show up in the name.
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_UNATTENDED, POWER_FORCE), ERROR_SUCCESS);
  struct Row {
    const char* label;
    LPCWSTR name;
    DWORD flags;
  };
  // The last two rows pair a bad name with a valid flag: a name that is not recognised, even an
  // empty one, is an error and does not fall back to the flags.
  const Row rows[] = {
      {"no flags", nullptr, 0},
      {"off, which the device does not have", nullptr, POWER_STATE_OFF},
      {"two states at once", nullptr, POWER_STATE_ON | POWER_STATE_SUSPEND},
      {"unknown name", u"hibernate", POWER_STATE_ON},
      {"empty name", u"", POWER_STATE_ON},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SetSystemPowerState(row.name, row.flags, POWER_FORCE), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Read().name, u"unattended");
  }
}

TEST_F(Power, TruncatesTheStateName) {
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_UNATTENDED, 0), ERROR_SUCCESS);
  // The call is told of three units only, so the fourth is a guard. "unattended" is cut to "un"
  // plus the terminator, and the x after it must survive.
  WCHAR name[4] = {u'x', u'x', u'x', u'x'};
  DWORD flags = 0;
  // A cut name still counts as success here, and the flags are filled in full, so a caller can
  // rely on them even with a short buffer.
  EXPECT_EQ(GetSystemPowerState(name, 3, &flags), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"un");
  EXPECT_EQ(name[3], u'x');
  EXPECT_EQ(flags, POWER_STATE_UNATTENDED);
  // The flags alone may be asked for.
  flags = 0;
  EXPECT_EQ(GetSystemPowerState(nullptr, 0, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, POWER_STATE_UNATTENDED);
}

TEST_F(Power, ThePowerKeyPressedThenReleasedSuspends) {
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE), ERROR_SUCCESS);
  // The press is only remembered. The suspend comes with the release, so the state is read between
  // the two events.
  keybd_event(VK_OFF, 0, 0, 0);
  EXPECT_EQ(Read().name, u"on") << "the press alone changed the state";
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(Read().name, u"suspended");

  const std::vector<nlohmann::json> keys = Logged("key");
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]["vk"], VK_OFF);
  EXPECT_EQ(keys[0]["up"], false);
  EXPECT_EQ(keys[1]["up"], true);
  const std::vector<nlohmann::json> changes = Logged("power");
  ASSERT_FALSE(changes.empty());
  // The whole entry is searched as text, so the check does not depend on which field holds the
  // state.
  EXPECT_NE(changes.back().dump().find("suspended"), std::string::npos) << changes.back().dump();
}

TEST_F(Power, OtherKeysAndAStrayReleaseOnlyGoToTheLog) {
  // This stroke may itself suspend the device, so the state is set to on after it and not before.
  PressAndRelease(VK_OFF);  // leaves the key released, whatever an earlier test did
  ASSERT_EQ(SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE), ERROR_SUCCESS);
  // The stroke above is already in the log, so later entries are counted from here.
  const std::size_t before = Logged("key").size();

  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(Read().name, u"on") << "a release without a press suspended";
  PressAndRelease(0x41);
  EXPECT_EQ(Read().name, u"on") << "another key suspended";
  // Another key's release does not end the power key's press.
  keybd_event(VK_OFF, 0, 0, 0);
  // The power key is still down at this point. The other key's release must neither suspend nor
  // make the model forget the press, which the next release proves.
  keybd_event(0x41, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(Read().name, u"on");
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(Read().name, u"suspended");

  const std::vector<nlohmann::json> keys = Logged("key");
  // Six events since the count: the stray release, two for key 0x41, then the power press, the
  // release of 0x41 and the power release. Index before + 1 is therefore the press of 0x41.
  ASSERT_EQ(keys.size(), before + 6);
  EXPECT_EQ(keys[before + 1]["vk"], 0x41);
}

}  // namespace
