// The notification database: timed and event notifications that start an application.
#pragma once
#include "wintypes.h"

constexpr DWORD CNT_EVENT = 1;
constexpr DWORD CNT_TIME = 2;
constexpr DWORD CNT_PERIOD = 3;
constexpr DWORD CNT_CLASSICTIME = 4;

constexpr DWORD CNS_SIGNALLED = 1;

// The trigger. dwSize is sizeof(CE_NOTIFICATION_TRIGGER).
struct CE_NOTIFICATION_TRIGGER {
  DWORD dwSize;
  DWORD dwType;
  DWORD dwEvent;
  WCHAR* lpszApplication;
  WCHAR* lpszArguments;
  SYSTEMTIME stStartTime;
  SYSTEMTIME stEndTime;
};
using PCE_NOTIFICATION_TRIGGER = CE_NOTIFICATION_TRIGGER*;

// What the user is shown when the notification fires; this device shows nothing and keeps none.
struct CE_USER_NOTIFICATION {
  DWORD ActionFlags;
  WCHAR* pwszDialogTitle;
  WCHAR* pwszDialogText;
  WCHAR* pwszSound;
  DWORD nMaxSound;
  DWORD dwReserved;
};
using PCE_USER_NOTIFICATION = CE_USER_NOTIFICATION*;

// A notification read back: the header, then the trigger and its strings, in the caller's buffer.
struct CE_NOTIFICATION_INFO_HEADER {
  HANDLE hNotification;
  DWORD dwStatus;
  CE_NOTIFICATION_TRIGGER* pcent;
  CE_USER_NOTIFICATION* pceun;
};
using PCE_NOTIFICATION_INFO_HEADER = CE_NOTIFICATION_INFO_HEADER*;

// Null hNotification registers a new notification; a known one is replaced. Returns its handle,
// or null with the last error set (invalid record, unknown handle, database failure).
HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER* pcnt,
                               CE_USER_NOTIFICATION* pceun);
// Removes the notification; FALSE with ERROR_INVALID_HANDLE when there is none.
[[nodiscard]] BOOL CeClearUserNotification(HANDLE hNotification);
// The first cHandles handles in registration order; *pcHandlesNeeded is the total.
[[nodiscard]] BOOL CeGetUserNotificationHandles(HANDLE* rghNotifications, DWORD cHandles,
                                                LPDWORD pcHandlesNeeded);
// Packs the header, trigger and strings into pBuffer, pointers into that buffer. FALSE with
// ERROR_INSUFFICIENT_BUFFER (and *pcBytesNeeded set) or ERROR_INVALID_HANDLE.
[[nodiscard]] BOOL CeGetUserNotification(HANDLE hNotification, DWORD cBufferSize,
                                         LPDWORD pcBytesNeeded, LPBYTE pBuffer);
