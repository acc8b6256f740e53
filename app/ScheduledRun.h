// The scheduled run: what the program does when a notification starts it with an argument string.
#pragma once
#include "wintypes.h"

// Decodes the entry from the command line, re-arms it for its next day (whether or not it is
// enabled; an entry without weekday is not re-armed), runs its command, and removes the
// program's notifications that have fired. Failures are shown or ignored; nothing is returned.
void ScheduledRun(LPCWSTR lpCmdLine);
