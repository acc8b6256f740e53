// RunCommand: starts an entry's command with the power handling the entry asks for.
#pragma once
#include "schedule/ScheduleEntry.h"

// Nothing for a disabled entry. The command splits at the first space after its last backslash
// (after its start when it has none) into program path and arguments; without such a space it
// is all program path, and quotes mean nothing. With SCHED_WAKE, a device not fully on is
// forced on and given 2,000 ms before the start. If this call woke it and SCHED_SUSPEND is set,
// the started program is given at most 30,000 ms to end and VK_OFF is pressed and released.
// A program that cannot be started shows "Morrowset could not start program" with the command
// as caption, after the suspend keys. Does not otherwise wait for the program.
void RunCommand(const CScheduleEntry& entry);
