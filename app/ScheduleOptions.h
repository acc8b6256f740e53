// `--export` and `--import FILE`: the stored schedule as text (schedule/ScheduleText.h), for
// scripts and for copying a schedule to another device.
#pragma once
#include "wintypes.h"

// Exit statuses of the two options.
constexpr int SCHEDULE_OPTION_DONE = 0;
constexpr int SCHEDULE_OPTION_FAILED = 1;  // said in one line on stderr; the store unchanged
constexpr int SCHEDULE_OPTION_USAGE = 2;   // a missing or extra argument

// TRUE when the command line's first word is --export or --import. No argument string is one:
// its first code unit always has bit 7 set.
BOOL IsScheduleOption(LPCWSTR lpCmdLine);

// Carries out the option and returns the exit status. `--export` prints the header line and
// one line for each stored entry, in the order LoadEntries reads them (ReadSchedule: a run's
// fired notification beside the one that re-armed it is one entry). An entry that cannot be
// written is left out, and a line on stderr says how many were.
// `--import FILE` (the rest of the command line; - for standard input) reads and checks every
// line first, then replaces the stored schedule with its entries as Apply does (every own
// notification cleared, each entry registered at its next occurrence) in one transaction: the
// old schedule or the new one, never a mix. A file without entries clears the schedule.
int RunScheduleOption(LPCWSTR lpCmdLine);

// Both read or write the stored schedule; 0, or 1 after one line on stderr.
int ExportSchedule();
int ImportSchedule(LPCWSTR file);
