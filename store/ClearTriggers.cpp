// ClearTriggers: removes the program's notifications, all of them or those that have fired.
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "windows.h"

namespace {

// Only a notification that has fired by now is spent; one still pending (the device was off,
// the service was not running, another run shares its minute) must stay to run at all.
bool HasFiredBy(const CE_NOTIFICATION_INFO_HEADER* header, const FILETIME& now) {
  if (header->dwStatus != CNS_SIGNALLED) {
    return false;
  }
  FILETIME start;
  if (!SystemTimeToFileTime(&header->pcent->stStartTime, &start)) {
    return false;
  }
  return CompareFileTime(&start, &now) <= 0;
}

}  // namespace

HRESULT ClearTriggers(BOOL all) {
  WCHAR path[STORE_PATH_SIZE] = {};
  GetModuleFileNameW(nullptr, path, STORE_PATH_SIZE);
  LPCWSTR ownName = OwnName(path);

  // One moment stands for now through the whole pass.
  FILETIME now = {};
  if (!all) {
    SYSTEMTIME localNow;
    GetLocalTime(&localNow);
    (void)SystemTimeToFileTime(&localNow, &now);
  }

  HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, STORE_BUFFER_SIZE);
  if (buffer == nullptr) {
    return E_OUTOFMEMORY;
  }
  HANDLE handles[STORE_MAX_HANDLES];
  DWORD count = 0;
  if (CeGetUserNotificationHandles(handles, STORE_MAX_HANDLES, &count)) {
    // count is the database's total, which may exceed what the array holds.
    if (count > STORE_MAX_HANDLES) {
      count = STORE_MAX_HANDLES;
    }
    const auto* header = static_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
      DWORD needed = 0;
      if (!CeGetUserNotification(handles[i], STORE_BUFFER_SIZE, &needed,
                                 static_cast<LPBYTE>(buffer))) {
        continue;
      }
      if (!IsOwnTrigger(header, ownName)) {
        continue;
      }
      if (!all && !HasFiredBy(header, now)) {
        continue;
      }
      (void)CeClearUserNotification(header->hNotification);
    }
  }
  LocalFree(buffer);
  return S_OK;
}
