// CScheduleEntry: one command started at a fixed time of day on chosen weekdays.
//
// The entry's one persistent form is its argument string, UTF-16 and NUL-terminated:
//   0  m_days | 0x80       1  m_flags | 0x80
//   2  0x41 + m_hour       3  0x41 + m_minute   (both in 8 bits; 0 is written as 0x0100)
//   4  a space (0x0020)    5 on: m_command and its terminator
// so at most SCHED_ARGUMENTS_SIZE code units with the terminator.
#pragma once
#include <cstddef>

#include "schedule/ScheduleFlags.h"
#include "wintypes.h"

// m_command: 259 code units and the terminator.
constexpr std::size_t SCHED_COMMAND_SIZE = 260;
// A buffer for an argument string: five code units, the command and the terminator.
constexpr std::size_t SCHED_ARGUMENTS_SIZE = 5 + SCHED_COMMAND_SIZE;

class CScheduleEntry {
 public:
  BYTE m_days;    // weekday mask, see ScheduleFlags.h; bit 7 is the marker
  BYTE m_flags;   // SCHED_WAKE, SCHED_ENABLED, SCHED_SUSPEND; bit 7 is the marker
  BYTE m_hour;    // 0-23 to be scheduled; a decoded value is kept as it came
  BYTE m_minute;  // 0-59 likewise
  WCHAR m_command[SCHED_COMMAND_SIZE];  // program path, optionally a space and its arguments

  // ParseArguments. An absent string, one shorter than five code units, or one without a space
  // at position 4 gives the empty entry (all fields 0, empty command). Otherwise m_days and
  // m_flags are the low 8 bits of positions 0 and 1, marker kept; m_hour and m_minute the low
  // 8 bits of positions 2 and 3 minus 0x41, wrapping in 8 bits with no range test; m_command is
  // the text from position 5, of which the first 259 code units are kept.
  explicit CScheduleEntry(LPCWSTR arguments = nullptr);
  CScheduleEntry(const CScheduleEntry&) = default;
  CScheduleEntry& operator=(const CScheduleEntry&) = default;
  virtual ~CScheduleEntry() = default;

  // Writes the argument string, terminator included, into buffer, which holds at least
  // SCHED_ARGUMENTS_SIZE code units; a command with no terminator in its 260 units is written as
  // its first 259. Decoding the result gives the same fields with the marker set, out-of-range
  // times included. A string this program wrote, or any with the marker in positions 0 and 1 and
  // positions 2 and 3 below 0x100, decodes and formats back to the same code units.
  void FormatArguments(LPWSTR buffer) const;

  // The next start time in local time, seconds and milliseconds 0: the first selected weekday,
  // today included, whose time of day is still ahead of now; with force, at least one day ahead.
  // Precondition: a weekday bit 0-6 is set in m_days, m_hour <= 23 and m_minute <= 59.
  // Outside it the call still returns at once. With no weekday the search stops after seven
  // days: the result is the entry's time seven days after the day it starts from (today, or
  // tomorrow when forced or when today's time has passed). With an out-of-range time it is
  // today's date with the fields as they are, which is not a valid time.
  SYSTEMTIME ComputeNextRun(BOOL force) const;

  // The same wall-clock time one calendar day later, with the new wDayOfWeek: 24 hours added on
  // the FILETIME scale, where a local time has no daylight-saving jumps. FALSE, and time left
  // as it was, when time is not a valid SYSTEMTIME.
  [[nodiscard]] static BOOL AddOneDay(SYSTEMTIME& time);

  // TRUE when time is not later than the current local time, read afresh; FALSE when it is
  // later or is not a valid SYSTEMTIME.
  static BOOL IsNotAfterNow(const SYSTEMTIME& time);
};
