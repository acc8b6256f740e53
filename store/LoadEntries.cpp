// LoadEntries and ReadEntries: the stored schedule rebuilt from the program's own notifications.
#include "schedule/ScheduleNode.h"
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "store/OwnTriggerPass.h"
#include "windows.h"

HRESULT ReadEntries(CScheduleNode** entries) {
  *entries = nullptr;
  WCHAR path[STORE_PATH_SIZE] = {};
  if (!ReadOwnPath(path)) {
    return E_FAIL;
  }

  CScheduleNode* head = nullptr;
  CScheduleNode* last = nullptr;
  bool complete = true;
  const OwnPass pass =
      ForEachOwnTrigger(OwnName(path), [&](const CE_NOTIFICATION_INFO_HEADER* header) {
        // Appending after the last node needs no walk, so the pass stays linear.
        CScheduleNode* node = AppendEntry(last);
        if (node == nullptr) {
          // Out of memory: the editor opens with what was read rather than with nothing.
          complete = false;
          return false;
        }
        static_cast<CScheduleEntry&>(*node) = CScheduleEntry(header->pcent->lpszArguments);
        if (head == nullptr) {
          head = node;
        }
        last = node;
        return true;
      });
  *entries = head;
  if (pass == OwnPass::NoBuffer || !complete) {
    return E_OUTOFMEMORY;
  }
  return pass == OwnPass::Done ? S_OK : E_FAIL;
}

CScheduleNode* LoadEntries() {
  CScheduleNode* head = nullptr;
  (void)ReadEntries(&head);
  return head;
}
