// The pass over the program's own notifications that ClearTriggers and LoadEntries share.
#pragma once
#include "notify.h"
#include "store/NotificationStore.h"
#include "windows.h"

// How a pass ended: it went through the handles (or was ended by its visitor), or it could not
// start because the read buffer was not available or the handles could not be listed.
enum class OwnPass { Done, NoBuffer, NoHandles };

// Allocates the zero-filled STORE_BUFFER_SIZE read buffer, lists at most STORE_MAX_HANDLES
// handles, and for each, in the order listed, reads the notification into the buffer and calls
// visit(header) when it is readable and IsOwnTrigger holds for ownName. visit returns false to
// end the pass. header points into the buffer, valid during the call only; the buffer is freed
// before the pass returns, on every path.
template <typename Visit>
OwnPass ForEachOwnTrigger(LPCWSTR ownName, Visit visit) {
  HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, STORE_BUFFER_SIZE);
  if (buffer == nullptr) {
    return OwnPass::NoBuffer;
  }
  HANDLE handles[STORE_MAX_HANDLES];
  DWORD count = 0;
  if (!CeGetUserNotificationHandles(handles, STORE_MAX_HANDLES, &count)) {
    LocalFree(buffer);
    return OwnPass::NoHandles;
  }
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
    if (!visit(header)) {
      break;
    }
  }
  LocalFree(buffer);
  return OwnPass::Done;
}
