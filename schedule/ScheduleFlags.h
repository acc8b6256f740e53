// The bits of an entry's weekday mask and option flags.
#pragma once
#include "wintypes.h"

// Options in CScheduleEntry::m_flags.
constexpr BYTE SCHED_WAKE = 0x01;     // force the device to full power before running
constexpr BYTE SCHED_ENABLED = 0x02;  // the entry runs its command
constexpr BYTE SCHED_SUSPEND = 0x04;  // suspend again after running, if this program woke it

// Set in both m_days and m_flags of every entry decoded from a string this program wrote; it
// carries no meaning and keeps those code units of the argument string non-zero.
constexpr BYTE SCHED_MARKER = 0x80;

// Bit n of m_days selects weekday n as SYSTEMTIME::wDayOfWeek counts it: 0 Sunday ... 6 Saturday.
constexpr BYTE SCHED_ALL_DAYS = 0x7F;
