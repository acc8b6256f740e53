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

// While one lives, a box with the single OK button is held, not shown: MessageBoxW returns IDOK
// at once. When the outermost ends, each held box is shown, in order, and a box whose text and
// caption were held already is shown once. The dialog framework holds a command's boxes until
// its changes are stored, so that no person's answer stands between the command's first change
// and its commit, and a failure met by every entry of the command is said once.
class HeldBoxes {
 public:
  HeldBoxes();
  ~HeldBoxes();
  HeldBoxes(const HeldBoxes&) = delete;
  HeldBoxes& operator=(const HeldBoxes&) = delete;
};

}  // namespace platform::system
