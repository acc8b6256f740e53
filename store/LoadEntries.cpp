// LoadEntries: the stored schedule rebuilt from the program's own notifications.
#include "schedule/ScheduleNode.h"
#include "store/NotificationStore.h"

CScheduleNode* LoadEntries() {
  // The editor reads what a copy reads: while a run is under way its fired notification and
  // the re-arm stand for one entry, and listing both would make the next Apply store it twice.
  CScheduleNode* head = nullptr;
  (void)ReadSchedule(&head);
  return head;
}
