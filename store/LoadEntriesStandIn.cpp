// FIXME: a stand-in for LoadEntries until the store's own arrives; delete with its header then.
#include "store/LoadEntriesStandIn.h"

#include <new>

#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "windows.h"

CScheduleNode* LoadEntries() {
  WCHAR path[STORE_PATH_SIZE] = {};
  GetModuleFileNameW(nullptr, path, STORE_PATH_SIZE);
  LPCWSTR ownName = OwnName(path);
  HLOCAL buffer = LocalAlloc(LMEM_ZEROINIT, STORE_BUFFER_SIZE);
  if (buffer == nullptr) return nullptr;
  HANDLE handles[STORE_MAX_HANDLES];
  DWORD count = 0;
  CScheduleNode* head = nullptr;
  CScheduleNode* last = nullptr;
  if (CeGetUserNotificationHandles(handles, STORE_MAX_HANDLES, &count)) {
    if (count > STORE_MAX_HANDLES) count = STORE_MAX_HANDLES;
    const auto* header = static_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer);
    for (DWORD i = 0; i < count; ++i) {
      DWORD needed = 0;
      if (!CeGetUserNotification(handles[i], STORE_BUFFER_SIZE, &needed, static_cast<LPBYTE>(buffer))) {
        continue;
      }
      if (!IsOwnTrigger(header, ownName)) continue;
      auto* node = new (std::nothrow) CScheduleNode(header->pcent->lpszArguments);
      // Out of memory ends the pass; what was read so far is kept.
      if (node == nullptr) break;
      if (last == nullptr) {
        head = node;
      } else {
        last->m_next = node;
        node->m_prev = last;
      }
      last = node;
    }
  }
  LocalFree(buffer);
  return head;
}
