// The editor mode: what the program does when started without arguments.
#pragma once

// Runs the schedule editor until it is closed and returns 0. When it cannot open (no screen, or
// its dialog template is missing) it prints one line saying what is missing on stderr and
// returns 1: a failure must not pass for success.
int RunEditor();
