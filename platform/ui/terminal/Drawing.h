// Drawing on the curses screen: text clipped to a width, framed boxes with a caption, and the
// one line shown when the screen is too small.
#pragma once
#include <curses.h>

#include <string>

#include "platform/ui/terminal/Layout.h"

namespace platform::ui::terminal {

// A character as the terminal can show it in one cell: itself, or '?' for one its character set
// lacks, a control character, or one that takes two cells or none.
wchar_t showable(wchar_t c, bool unicode);

// Writes at most `width` cells of text (a negative width: up to the right edge) from row, col,
// one cell for each character, each as showable() gives it.
void put(int row, int col, const std::wstring& text, attr_t attributes = A_NORMAL, int width = -1);

// Blanks the cells, then draws a border round them with the caption centred in its top edge.
void frame(const Cells& box, const std::wstring& caption, bool unicode);

// Clears the screen and says, centred on one line, how large it needs to be.
void ask_for_size(int rows, int cols);

}  // namespace platform::ui::terminal
