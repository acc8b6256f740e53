// ClearTriggers: removes the program's notifications, all of them or those that have fired.
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "store/OwnTriggerPass.h"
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
  if (!ReadOwnPath(path)) {
    // A name cut short is another program's: what matches it is not ours to remove.
    return E_FAIL;
  }
  LPCWSTR ownName = OwnName(path);

  // One moment stands for now through the whole pass.
  FILETIME now = {};
  if (!all) {
    SYSTEMTIME localNow;
    GetLocalTime(&localNow);
    (void)SystemTimeToFileTime(&localNow, &now);
  }

  const OwnPass pass = ForEachOwnTrigger(ownName, [&](const CE_NOTIFICATION_INFO_HEADER* header) {
    if (all || HasFiredBy(header, now)) {
      (void)CeClearUserNotification(header->hNotification);
    }
    return true;
  });
  if (pass == OwnPass::NoBuffer) {
    return E_OUTOFMEMORY;
  }
  // Nothing was removed: a caller that goes on to register must not take the old entries as gone.
  return pass == OwnPass::NoHandles ? E_FAIL : S_OK;
}
