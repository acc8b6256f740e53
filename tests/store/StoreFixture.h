// A fresh device with a standing clock, and direct access to what its database holds.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notify.h"
#include "tests/support/Dates.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "windows.h"

namespace morrowset::test {

// One notification as the database gives it back.
struct Stored {
  HANDLE handle = nullptr;
  DWORD status = 0;
  DWORD type = 0;
  DWORD event = 0;
  std::u16string application;
  std::u16string arguments;
  SYSTEMTIME start{};
  SYSTEMTIME end{};
};

// The clock stands at Monday 07:30:00.000 in Europe/Berlin, in a week more than a year after
// the real clock's: the device's service runs on the real clock, so nothing registered here
// fires during a test.
class StoreTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // That Monday `days` on, at the local time of day given.
  SYSTEMTIME OnDay(int days, WORD hour, WORD minute, WORD second = 0) const;

  // This test program's executable path and own name, as the store sees them.
  static std::u16string OwnPath();
  static std::u16string OwnName();

  // Registers a notification through the device's own call; fails the test when refused.
  HANDLE Add(const std::u16string& application, const std::u16string& arguments,
             const SYSTEMTIME& start, DWORD type = CNT_TIME);
  // Marks a notification fired, as the service does when its start time comes.
  void MarkFired(HANDLE notification);
  // Every notification, in registration order, read with a buffer large enough for any.
  std::vector<Stored> All();
  // Makes the device folder unusable (open to others) until RestoreDevice; the process's
  // cached connection is dropped both times, so the next call meets the folder as it is.
  void BreakDevice();
  void RestoreDevice();

  TempDevice m_device;
  TimeZoneGuard m_zone{"Europe/Berlin"};
  const SYSTEMTIME m_monday = monday_ahead();
  ClockGuard m_clock{OnDay(0, 7, 30)};
};

}  // namespace morrowset::test
