// --export: the stored schedule as text on stdout.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/ErrorLine.h"
#include "app/ScheduleOptions.h"
#include "schedule/ScheduleText.h"
#include "store/NotificationStore.h"
#include "windows.h"

// Builds the complete text in memory before writing any of it, so a failed read leaves stdout
// empty. Entries that cannot be written are skipped and counted; the count goes to stderr and does
// not change the exit status.
int ExportSchedule() {
  CScheduleNode* head = nullptr;
  if (FAILED(ReadSchedule(&head))) {
    delete head;
    // Half a schedule printed as if whole would be copied as the whole.
    ErrorLine("cannot read the stored schedule: " + LastErrorText());
    return SCHEDULE_OPTION_FAILED;
  }
  std::string text = std::string(SCHED_TEXT_HEADER) + "\n";
  int leftOut = 0;
  for (const CScheduleNode* node = head; node != nullptr; node = node->m_next) {
    if (!IsWritableEntry(*node)) {
      ++leftOut;
      continue;
    }
    text += FormatScheduleLine(*node) + "\n";
  }
  delete head;

  errno = 0;
  // fwrite may only fill the buffer, so the flush is what brings out an error such as a full disk
  // while it can still change the status.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    ErrorLine(std::string("cannot write the schedule: ") + std::strerror(errno));
    return SCHEDULE_OPTION_FAILED;
  }
  if (leftOut > 0) {
    ErrorLine("left out " + std::to_string(leftOut) +
              " stored notification(s) with no weekday or a time out of range, which no entry "
              "can hold");
  }
  return SCHEDULE_OPTION_DONE;
}
