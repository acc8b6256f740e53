// Dialog units to character cells: a row is 8 units high, the dialog font's height, and a column
// 3.5 units wide, a little under the font's average character of 4. The template's font is
// proportional: its day labels, 14 units apart, are three letters each, and at 4 units a cell
// they would run into each other. Positions are rounded to the nearest cell, as the desktop
// rounds units to pixels.
#pragma once
#include <cstdint>

#include "platform/ui/RendererModule.h"

namespace platform::ui::terminal {

int column_of(int x);  // the nearest cell to x dialog units
int row_of(int y);

// A run of cells: its top row, first column, and width and height in cells (at least 1).
struct Cells {
  int row = 0, col = 0, width = 1, height = 1;
  bool holds(int r, int c) const {
    return r >= row && r < row + height && c >= col && c < col + width;
  }
};

// Where a dialog sits on a screen of `rows` by `cols`: its box (border and caption row
// included), centred, and the first cell inside it.
struct DialogPlace {
  Cells box;
  int inner_row = 0, inner_col = 0;
  bool fits = false;  // the screen is large enough for the box
};
DialogPlace place_dialog(const MsDialogView& dialog, int rows, int cols);

// A control's cells inside a placed dialog (a field one row high, whatever its template height).
Cells control_cells(const DialogPlace& place, const MsControlView& control);

// An open combo's list below its field: the border box and how many items it shows at once.
struct ListPlace {
  Cells box;
  int shown = 0;
  int first = 0;  // first item shown, so that the highlighted one is in view
};
ListPlace place_list(const DialogPlace& place, const MsControlView& combo);

}  // namespace platform::ui::terminal
