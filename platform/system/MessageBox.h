// Message boxes on a screen, for a program that has one: the system library shows every box on
// stderr unless the screen's library, linked above it, offers to show it.
#pragma once
#include <string_view>

namespace platform::system {

// Shows a modal box with the text, the caption and one OK button: 1 once it is answered, 0 when
// there is no screen to show it on (the box then goes to stderr). Leaves the last error alone.
using ScreenBox = int (*)(std::u16string_view text, std::u16string_view caption);

// Installed once, during static initialisation, by the program's screen loader; null (the
// default, as in every program without a screen) prints every box.
void set_screen_box(ScreenBox box);

}  // namespace platform::system
