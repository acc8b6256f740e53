// The renderer module for this process's screen, loaded with dlopen on first use and kept for the
// life of the process, so that a process that never shows a dialog or a box maps no toolkit.
#pragma once
#include <string>

#include "platform/ui/RendererModule.h"

namespace platform::ui {

// The module to draw on: MORROWSET_UI names one ("qt" or "terminal"); unset, the first that fits
// what is there (a display: qt; else standard input and output both a terminal: terminal).
// Modules live in the programs' private library folder, found relative to the executable's.
// Null, with the last error set and `why` holding one line that names what is missing (no display,
// no module file, a module that does not load or whose ABI version differs), when there is none.
// With no renderer asked for, a window that cannot start (a display that does not answer, no
// Qt module) falls back to the terminal when there is one, and screen_notice() then says why.
const MsRendererModule* screen_renderer(std::string* why);

// The renderer the environment asks for ("qt" or "terminal") without loading anything, or empty
// with the last error set and `why` holding the line screen_renderer would give.
std::string screen_choice(std::string* why);

// One line for the dialog to show beside itself, empty for none: why it is not where the user's
// environment would have put it.
const std::string& screen_notice();

// The module already loaded, or null: for callers that must not load one (a box in a process that
// has no screen yet may still log instead).
const MsRendererModule* loaded_renderer();

}  // namespace platform::ui
