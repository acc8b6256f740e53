// LoadEntries: the stored schedule rebuilt from the program's own notifications.
#include "schedule/ScheduleNode.h"
#include "store/ModulePath.h"
#include "store/NotificationStore.h"
#include "store/OwnTriggerPass.h"
#include "windows.h"

CScheduleNode* LoadEntries() {
  WCHAR path[STORE_PATH_SIZE] = {};
  if (!ReadOwnPath(path)) {
    return nullptr;
  }

  CScheduleNode* head = nullptr;
  CScheduleNode* last = nullptr;
  (void)ForEachOwnTrigger(OwnName(path), [&](const CE_NOTIFICATION_INFO_HEADER* header) {
    // Appending after the last node needs no walk, so the pass stays linear.
    CScheduleNode* node = AppendEntry(last);
    if (node == nullptr) {
      // Out of memory: the editor opens with what was read rather than with nothing.
      return false;
    }
    static_cast<CScheduleEntry&>(*node) = CScheduleEntry(header->pcent->lpszArguments);
    if (head == nullptr) {
      head = node;
    }
    last = node;
    return true;
  });
  return head;
}
