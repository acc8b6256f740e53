// The editor mode while the program carries no editor: it says so in one line.
#include "app/EditorMode.h"

#include <cstdio>

void RunEditor() { std::fputs("morrowset: the schedule editor is not built yet\n", stdout); }
