// The editor mode: what the program does when started without arguments.
#pragma once

// Runs the schedule editor until it is closed.
void RunEditor();
