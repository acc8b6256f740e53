// A message box on the terminal: a framed box with the caption, the text and one OK button,
// over whatever the screen shows (the dialog, when one runs).
#pragma once
#include "platform/ui/RendererModule.h"

namespace platform::ui::terminal {

// Returns once Enter, Space, Esc or a click on OK answers it: 1 (IDOK), or 0 when the screen
// could not be used.
int show_message_box(const MsText& text, const MsText& caption);

}  // namespace platform::ui::terminal
