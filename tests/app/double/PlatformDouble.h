// A recording stand-in for the platform calls the scheduled run makes: power, keys, processes,
// handles, messages, the module name and the notification database. Each call is appended to
// calls() as one line with its arguments; what the calls answer comes from script().
// Time, text and the local heap stay the real platform's (platform_core), so tests steer the
// clock with ClockGuard and the heap with platform::core.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "notify.h"
#include "pm.h"
#include "windows.h"

namespace morrowset::test::fake {

// Handle values the double hands out, shown by these names in the recorded lines.
inline HANDLE const kProcess = reinterpret_cast<HANDLE>(std::uintptr_t{0x5001});
inline HANDLE const kThread = reinterpret_cast<HANDLE>(std::uintptr_t{0x5002});
// Notification n (from 1) is kNotificationBase + n, shown as "notification#n".
constexpr std::uintptr_t kNotificationBase = 0x9000;
HANDLE notification(int n);

struct Notification {
  HANDLE handle = nullptr;
  DWORD status = 0;  // CNS_SIGNALLED once fired
  DWORD type = CNT_TIME;
  std::u16string application;
  std::u16string arguments;
  SYSTEMTIME start{};
  bool unreadable = false;  // CeGetUserNotification fails with ERROR_INSUFFICIENT_BUFFER
};

struct Script {
  DWORD powerFlags = POWER_STATE_ON;  // what GetSystemPowerState reports
  bool processStarts = true;          // CreateProcessW's result
  DWORD waitResult = WAIT_OBJECT_0;   // WaitForSingleObject's result
  bool registrationSucceeds = true;   // CeSetUserNotificationEx gives a handle
  bool enumerationSucceeds = true;    // CeGetUserNotificationHandles' result
  DWORD handlesNeeded = 0;            // reported total; 0 means the number of notifications
  std::u16string modulePath = u"\\Program Files\\Morrowset\\morrowset.exe";
  std::vector<Notification> notifications;  // in registration order
  std::function<void()> beforeRead;         // runs at the start of each CeGetUserNotification
};

// Clears the recorded calls and restores the default script.
void reset();
Script& script();
const std::vector<std::string>& calls();

// How the lines show text: printable ASCII as is, anything else as \uXXXX.
std::string show(std::u16string_view text);
// "2027-03-02 07:30:00.000"
std::string show(const SYSTEMTIME& time);

}  // namespace morrowset::test::fake
