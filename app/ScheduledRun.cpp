// The scheduled run: decode, re-arm, run, clear.
#include "app/ScheduledRun.h"

#include "app/RunCommand.h"
#include "schedule/ScheduleEntry.h"
#include "store/NotificationStore.h"

void ScheduledRun(LPCWSTR lpCmdLine) {
  const CScheduleEntry entry(lpCmdLine);
  // Before the command runs, so a command that never returns control still leaves its entry
  // stored. A failure has shown its message; the run goes on.
  (void)CreateTrigger(entry, TRUE);
  RunCommand(entry);
  (void)ClearTriggers(FALSE);
}
