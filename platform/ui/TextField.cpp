// The single-line field of an edit or a combo: text, selection, caret and horizontal scroll.
#include <algorithm>

#include "platform/ui/ControlModel.h"

namespace platform::ui::field {

namespace {

// Edits one control's text in place and keeps its selection and scroll in step with it. The anchor
// is the fixed end of the selection and the caret the moving one; when they are equal, nothing is
// selected. After a change, select, insert, erase and move_caret finish in follow_caret, which
// works out the scroll, while set_text puts all three back to 0.
int length(const Control& control) { return static_cast<int>(control.text.size()); }

// The least scroll that keeps the caret in view.
void follow_caret(Control& control) {
  const int visible = visible_units(control);
  if (control.caret < control.scroll) {
    control.scroll = control.caret;
  } else if (control.caret > control.scroll + visible) {
    control.scroll = control.caret - visible;
  }
  // Pulls the scroll back after the text got shorter: 10 units with 8 visible allow a scroll of at
  // most 2.
  control.scroll = std::clamp(control.scroll, 0, std::max(0, length(control) - visible));
  control.scroll = std::min(control.scroll, control.caret);
}

}  // namespace

int visible_units(const Control& control) {
  // Borders take 2 dialog units each side; a combo's drop button is about as wide as the field is
  // high.
  int width = control.cx - 4;
  if (control.kind == ControlKind::ComboBox) width -= 12;
  // An edit 60 wide shows (60 - 4) / 4 = 14 units, a combo of that width 11.
  return std::max(1, width / 4);
}

void set_text(Control& control, std::u16string_view text) {
  control.text.assign(text);
  control.anchor = 0;
  control.caret = 0;
  control.scroll = 0;
}

void select(Control& control, int start, int end) {
  const int size = length(control);
  if (end < 0 || end > size) end = size;
  start = std::clamp(start, 0, size);
  control.anchor = start;
  control.caret = end;
  follow_caret(control);
}

void select_all(Control& control) { select(control, 0, -1); }

bool insert(Control& control, std::u16string_view text) {
  const int low = control.sel_low();
  const int high = control.sel_high();
  // The selection is replaced, so its units count as free: with a limit of 10, 10 units of text
  // and 3 selected, 7 are kept and 3 fit.
  const std::size_t kept = control.text.size() - static_cast<std::size_t>(high - low);
  const std::size_t room = control.limit > kept ? control.limit - kept : 0;
  // Empty text passes even without room, since it still deletes the selection. Text that fits only
  // in part is cut and counts as success.
  if (room == 0 && !text.empty()) return false;
  const std::u16string_view fitting = text.substr(0, std::min(room, text.size()));
  control.text.replace(static_cast<std::size_t>(low), static_cast<std::size_t>(high - low),
                       fitting);
  control.caret = low + static_cast<int>(fitting.size());
  control.anchor = control.caret;
  follow_caret(control);
  return true;
}

bool erase(Control& control, bool before) {
  if (control.anchor == control.caret) {
    if (before && control.caret == 0) return false;
    if (!before && control.caret >= length(control)) return false;
    // With nothing selected, one end moves by one so that the code below removes that unit: caret
    // 3 going backwards gives the range 2 to 3.
    if (before) {
      --control.anchor;
    } else {
      ++control.caret;
    }
  }
  const int low = control.sel_low();
  control.text.erase(static_cast<std::size_t>(low),
                     static_cast<std::size_t>(control.sel_high() - low));
  control.anchor = low;
  control.caret = low;
  follow_caret(control);
  return true;
}

void move_caret(Control& control, UINT vk, bool shift) {
  const bool had_selection = control.anchor != control.caret;
  int caret = control.caret;
  switch (vk) {
    case VK_LEFT:
      // Without shift, a selection collapses to its start rather than moving.
      caret = !shift && had_selection ? control.sel_low() : std::max(0, caret - 1);
      break;
    case VK_RIGHT:
      caret = !shift && had_selection ? control.sel_high() : std::min(length(control), caret + 1);
      break;
    case VK_HOME: caret = 0; break;
    case VK_END: caret = length(control); break;
    default: return;
  }
  control.caret = caret;
  if (!shift) control.anchor = caret;
  follow_caret(control);
}

}  // namespace platform::ui::field
