// Drawing the dialog's controls on cells and feeding the terminal's input to the host.
#include "platform/ui/terminal/DialogScreen.h"

#include <curses.h>

#include <algorithm>
#include <string>

#include "platform/ui/terminal/Drawing.h"
#include "platform/ui/terminal/HostText.h"
#include "platform/ui/terminal/MessageBox.h"

namespace platform::ui::terminal {

namespace {

// The line below the dialog, and the shorter one for a narrow screen.
constexpr wchar_t kKeyHints[] = L"Tab  Space  F4 list  Enter OK  Esc Cancel  F1 keys";
constexpr wchar_t kShortHints[] = L"Esc Cancel  F1 keys";
constexpr char16_t kKeyCaption[] = u"Keys";
constexpr char16_t kKeyList[] =
    u"Tab, Shift+Tab: the next, the previous control\n"
    u"Space: check or clear a box, press a button\n"
    u"+ or =, -: check, clear a box\n"
    u"Up, Down: step the hour or minute; in the command, the next or previous entry\n"
    u"F4, Alt+Down: open or close the list of entries\n"
    u"Home, End, Left, Right, Backspace, Delete: edit a field\n"
    u"Enter: press the focused button; elsewhere OK\n"
    u"Esc: Cancel (closes an open list first)\n"
    u"Ctrl+L: draw the screen again\n"
    u"Nothing is stored until Apply.";

MsControlView view_of(const MsDialogHost& host, int index) {
  MsControlView view{};
  host.control(host.context, index, &view);
  return view;
}

MsDialogView dialog_of(const MsDialogHost& host) {
  MsDialogView view{};
  host.dialog(host.context, &view);
  return view;
}

bool is_field(const MsControlView& c) {
  return c.kind == MsControlKind::Edit || c.kind == MsControlKind::ComboBox;
}

// The first unit a field of `width` cells shows: the model's scroll, which keeps the caret in
// the units the model counts as visible. A field wider than that shows no empty cells after the
// text while earlier text is hidden, and keeps a cell for the caret at the end.
int first_shown(const MsControlView& c, int width) {
  const int length = static_cast<int>(c.text.length);
  const int first = std::min(c.scroll, std::max(0, length - width + 1));
  // Whatever the widths, the caret stays on the field's cells.
  return std::clamp(first, std::max(0, c.sel_end - width + 1), std::max(0, c.sel_end));
}

// A combo's text area: its cells less the drop marker.
int combo_text_width(const Cells& cells) { return std::max(1, cells.width - 2); }

}  // namespace

int DialogScreen::draw_field(const Cells& cells, const MsControlView& c, int text_width) {
  const int first = first_shown(c, text_width);
  const bool focused = c.focused != 0 && c.dropped == 0;
  const int low = std::min(c.sel_start, c.sel_end);
  const int high = std::max(c.sel_start, c.sel_end);
  // One cell for each UTF-16 unit, so that the caret and a click map to units exactly.
  for (int i = 0; i < text_width; ++i) {
    const int unit = first + i;
    const bool inside = unit < static_cast<int>(c.text.length);
    attr_t attributes = A_UNDERLINE;
    if (focused && inside && unit >= low && unit < high) attributes |= A_REVERSE;
    if (c.enabled == 0) attributes |= A_DIM;
    const wchar_t shown = inside ? static_cast<wchar_t>(c.text.units[unit]) : L' ';
    put(cells.row, cells.col + i, std::wstring(1, shown), attributes);
  }
  return focused ? cells.col + std::clamp(c.sel_end - first, 0, text_width - 1) : -1;
}

void DialogScreen::draw_control(const MsControlView& c) {
  if (c.visible == 0) return;
  const Cells cells = control_cells(m_place, c);
  const int room = m_place.inner_col + (m_place.box.width - 2) - cells.col;
  const attr_t focus = c.focused != 0 ? A_REVERSE : A_NORMAL;
  const attr_t dim = c.enabled == 0 ? A_DIM : A_NORMAL;
  switch (c.kind) {
    case MsControlKind::Static: put(cells.row, cells.col, to_wide(c.text), dim, room); return;
    case MsControlKind::CheckBox: {
      std::wstring shown = c.checked != 0 ? L"[x]" : L"[ ]";
      if (c.text.length > 0) shown += L" " + to_wide(c.text);
      put(cells.row, cells.col, shown, focus | dim, room);
      return;
    }
    case MsControlKind::PushButton: {
      const std::wstring label = to_wide(c.text);
      const int width = std::max(cells.width, static_cast<int>(label.size()) + 2);
      std::wstring shown(static_cast<std::size_t>(width), L' ');
      shown.front() = L'[';
      shown.back() = L']';
      const int at = (width - static_cast<int>(label.size())) / 2;
      shown.replace(static_cast<std::size_t>(at), label.size(), label);
      put(cells.row, cells.col, shown, focus | dim | (c.pressed != 0 ? A_BOLD : A_NORMAL), room);
      return;
    }
    case MsControlKind::Edit: caret(cells.row, draw_field(cells, c, cells.width)); return;
    case MsControlKind::ComboBox:
      caret(cells.row, draw_field(cells, c, combo_text_width(cells)));
      put(cells.row, cells.col + cells.width - 1, L"v", c.dropped != 0 ? A_REVERSE : A_BOLD);
      return;
    case MsControlKind::UpDown: {
      // A small arrow on the side that touches its buddy.
      int col = cells.col;
      if (c.buddy >= 0 && view_of(m_host, c.buddy).x > c.x) col = cells.col + cells.width - 1;
      put(cells.row, col, m_unicode ? L"\u2195" : L"^", dim);
      return;
    }
    default: return;
  }
}

void DialogScreen::draw_list(int index, const MsControlView& combo) {
  const ListPlace list = place_list(m_place, combo);
  frame(list.box, L"", m_unicode);
  const int width = list.box.width - 2;
  for (int i = 0; i < list.shown; ++i) {
    const int item = list.first + i;
    if (item >= combo.item_count) break;
    MsText text{};
    m_host.item(m_host.context, index, item, &text);
    std::wstring shown = to_wide(text);
    shown.resize(static_cast<std::size_t>(std::max(0, width)), L' ');
    attr_t attributes = item == combo.list_hot ? A_REVERSE : A_NORMAL;
    if (item == combo.cur_sel) attributes |= A_BOLD;
    put(list.box.row + 1 + i, list.box.col + 1, shown, attributes, width);
  }
}

void DialogScreen::caret(int row, int col) {
  if (col < 0) return;
  m_caret_row = row;
  m_caret_col = col;
}

void DialogScreen::draw() {
  erase();
  const MsDialogView dialog = dialog_of(m_host);
  m_place = place_dialog(dialog, LINES, COLS);
  if (!m_place.fits) {
    curs_set(0);
    ask_for_size(m_place.box.height, m_place.box.width);
    refresh();
    return;
  }
  frame(m_place.box, to_wide(dialog.caption), m_unicode);
  m_caret_row = m_caret_col = -1;
  int dropped = -1;
  for (int i = 0; i < dialog.control_count; ++i) {
    const MsControlView c = view_of(m_host, i);
    draw_control(c);
    if (c.dropped != 0) dropped = i;
  }
  draw_hints(to_wide(dialog.notice));
  if (dropped >= 0) draw_list(dropped, view_of(m_host, dropped));
  // The terminal's cursor is the caret of the focused field, and nowhere without one.
  if (dropped < 0 && m_caret_row >= 0) {
    move(m_caret_row, m_caret_col);
    curs_set(1);
  } else {
    curs_set(0);
  }
  refresh();
}

void DialogScreen::draw_hints(const std::wstring& notice) {
  int row = m_place.box.row + m_place.box.height;
  if (!notice.empty() && row < LINES) {
    put(row, std::max(0, (COLS - static_cast<int>(notice.size())) / 2), notice, A_BOLD);
    ++row;
  }
  if (row >= LINES) return;
  std::wstring hints = kKeyHints;
  if (static_cast<int>(hints.size()) > COLS) hints = kShortHints;
  put(row, std::max(0, (COLS - static_cast<int>(hints.size())) / 2), hints, A_DIM);
}

void DialogScreen::deliver(const Input& in) {
  // While the screen is too small for the dialog, only Esc reaches it: nothing else can be seen.
  if (!m_place.fits && !(in.kind == Input::Kind::Key && in.vk == MS_VK_ESCAPE)) return;
  switch (in.kind) {
    case Input::Kind::Key: {
      if (in.vk == MS_VK_F1 && in.modifiers == 0) {
        show_message_box(MsText{kKeyList, std::char_traits<char16_t>::length(kKeyList)},
                         MsText{kKeyCaption, std::char_traits<char16_t>::length(kKeyCaption)});
        return;
      }
      m_host.key(m_host.context, in.vk, in.modifiers, 1);
      if (in.character != 0) {
        for (const char16_t unit : to_units(in.character)) m_host.character(m_host.context, unit);
      }
      m_host.key(m_host.context, in.vk, in.modifiers, 0);
      return;
    }
    case Input::Kind::Mouse: click(in.row, in.col, in.button); return;
    default: return;
  }
}

void DialogScreen::click(int row, int col, int button) {
  if (!m_place.fits) return;
  const MsDialogView dialog = dialog_of(m_host);
  // An open list lies over the controls below it: it takes the click first.
  for (int i = 0; i < dialog.control_count; ++i) {
    const MsControlView c = view_of(m_host, i);
    if (c.dropped == 0) continue;
    const ListPlace list = place_list(m_place, c);
    const Cells inside{list.box.row + 1, list.box.col + 1, list.box.width - 2, list.shown};
    if (button == 1 && inside.holds(row, col)) {
      const int item = list.first + (row - inside.row);
      if (item < c.item_count) m_host.click(m_host.context, i, MsClickPart::ListItem, item);
      return;
    }
  }
  for (int i = dialog.control_count - 1; i >= 0; --i) {
    const MsControlView c = view_of(m_host, i);
    if (c.visible == 0 || c.kind == MsControlKind::Static) continue;
    Cells cells = control_cells(m_place, c);
    if (c.kind == MsControlKind::CheckBox) {
      // The label is part of the box, as a click on it checks it.
      cells.width = std::max(cells.width, 4 + static_cast<int>(c.text.length));
    }
    if (!cells.holds(row, col)) continue;
    if (c.kind == MsControlKind::UpDown) {
      const bool down = button == 3 || button == 5;
      m_host.click(m_host.context, i, down ? MsClickPart::Down : MsClickPart::Up, 0);
      return;
    }
    if (button != 1) return;
    if (c.kind == MsControlKind::ComboBox && col == cells.col + cells.width - 1) {
      m_host.click(m_host.context, i, MsClickPart::DropButton, 0);
      return;
    }
    int value = 0;
    if (is_field(c)) {
      const int width = c.kind == MsControlKind::ComboBox ? combo_text_width(cells) : cells.width;
      value = std::min(first_shown(c, width) + (col - cells.col), static_cast<int>(c.text.length));
    }
    m_host.click(m_host.context, i, MsClickPart::Body, value);
    return;
  }
  m_host.click(m_host.context, -1, MsClickPart::Outside, 0);
}

int DialogScreen::run() {
  bool painted = false;
  for (;;) {
    if (dialog_of(m_host).ended != 0) return 0;
    draw();
    if (!painted) {
      painted = true;
      m_host.painted(m_host.context);
    }
    const Input in = read_input();
    if (in.kind == Input::Kind::Resize) continue;
    // Nobody can see the dialog or answer it any more: it ends as its close button ends it.
    if (in.kind == Input::Kind::Closed) {
      m_host.close(m_host.context);
      continue;
    }
    if (in.kind == Input::Kind::Redraw) {
      // The next frame is sent whole, whatever the terminal shows now.
      clearok(curscr, TRUE);
      continue;
    }
    deliver(in);
  }
}

}  // namespace platform::ui::terminal
