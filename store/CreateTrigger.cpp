// CreateTrigger: registers an entry's next occurrence as a notification that starts this program.
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "windows.h"

namespace {

constexpr BYTE kLastHour = 23;
constexpr BYTE kLastMinute = 59;

// ComputeNextRun needs a weekday and a time of day within range; an argument string this
// program did not write can hold neither.
bool IsSchedulable(const CScheduleEntry& entry) {
  if (entry.m_days == 0 || entry.m_days == SCHED_MARKER) {
    return false;
  }
  return entry.m_hour <= kLastHour && entry.m_minute <= kLastMinute;
}

BOOL Refused() {
  MessageBoxW(nullptr, u"Could not create Notification Trigger", u"Morrowset", MB_OK);
  return FALSE;
}

}  // namespace

BOOL CreateTrigger(const CScheduleEntry& entry, BOOL force) {
  if (!IsSchedulable(entry)) {
    return FALSE;
  }
  WCHAR application[STORE_PATH_SIZE] = {};
  if (!ReadOwnPath(application)) {
    // Stored under a path cut short, the entry would start another program or none, and never
    // again this one.
    return Refused();
  }

  const SYSTEMTIME start = entry.ComputeNextRun(force);
  WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(arguments);

  // No user-notification part and an all-zero end time: the notification only starts the program.
  CE_NOTIFICATION_TRIGGER trigger = {};
  trigger.dwSize = sizeof(CE_NOTIFICATION_TRIGGER);
  trigger.dwType = CNT_TIME;
  trigger.dwEvent = 0;
  trigger.lpszApplication = application;
  trigger.lpszArguments = arguments;
  trigger.stStartTime = start;

  HANDLE notification = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (notification != nullptr) {
    // The handle only names the notification; it stays registered once the handle is released.
    (void)CloseHandle(notification);
    return TRUE;
  }
  return Refused();
}
