// Entries as tests write them: the fields given, and the argument string they are stored as.
#pragma once
#include <string>

#include "schedule/ScheduleEntry.h"

namespace morrowset::test {

// An entry with these fields and the command's first 259 code units.
inline CScheduleEntry make_entry(BYTE days, BYTE flags, BYTE hour, BYTE minute,
                                 const std::u16string& command) {
  CScheduleEntry entry;
  entry.m_days = days;
  entry.m_flags = flags;
  entry.m_hour = hour;
  entry.m_minute = minute;
  command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
  return entry;
}

// The entry's argument string, FormatArguments' code units without the terminator.
inline std::u16string argument_string(const CScheduleEntry& entry) {
  WCHAR buffer[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(buffer);
  return buffer;
}

}  // namespace morrowset::test
