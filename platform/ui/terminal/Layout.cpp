// Placing the dialog and its controls on character cells.
#include "platform/ui/terminal/Layout.h"

#include <algorithm>

namespace platform::ui::terminal {

namespace {

// Rounds half away from zero, as MulDiv does.
int nearest(int value, int divisor) {
  return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

}  // namespace

int column_of(int x) { return nearest(x * 2, 7); }
int row_of(int y) { return nearest(y, 8); }

DialogPlace place_dialog(const MsDialogView& dialog, int rows, int cols) {
  DialogPlace place;
  // A border on each side; the caption sits in the top border.
  place.box.width = std::max(1, column_of(dialog.cx)) + 2;
  place.box.height = std::max(1, row_of(dialog.cy)) + 2;
  place.fits = place.box.width <= cols && place.box.height <= rows;
  // The key hints take the line below the box when there is one to spare.
  const int used = place.box.height + (place.box.height < rows ? 1 : 0);
  place.box.row = std::max(0, (rows - used) / 2);
  place.box.col = std::max(0, (cols - place.box.width) / 2);
  place.inner_row = place.box.row + 1;
  place.inner_col = place.box.col + 1;
  return place;
}

Cells control_cells(const DialogPlace& place, const MsControlView& control) {
  Cells cells;
  cells.row = place.inner_row + row_of(control.y);
  cells.col = place.inner_col + column_of(control.x);
  cells.width = std::max(1, column_of(control.x + control.cx) - column_of(control.x));
  // Edits, combos, check boxes and buttons are one line of text; a taller static wraps.
  cells.height = control.kind == MsControlKind::Static
                     ? std::max(1, row_of(control.y + control.cy) - row_of(control.y))
                     : 1;
  return cells;
}

ListPlace place_list(const DialogPlace& place, const MsControlView& combo) {
  ListPlace list;
  const Cells field = control_cells(place, combo);
  // The template's height is the field and its open list together.
  const int rows = std::max(3, row_of(combo.y + combo.cy) - row_of(combo.y) - 1);
  list.shown = std::clamp(combo.item_count, 1, rows - 2);
  list.box = Cells{field.row + 1, field.col, field.width, list.shown + 2};
  const int hot = combo.list_hot >= 0 ? combo.list_hot : std::max(0, combo.cur_sel);
  list.first = hot < list.shown ? 0 : hot - list.shown + 1;
  list.first = std::clamp(list.first, 0, std::max(0, combo.item_count - list.shown));
  return list;
}

}  // namespace platform::ui::terminal
