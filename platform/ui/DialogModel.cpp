// The dialog model's creation from a template, its focus and tab order, and its ending.
#include <string_view>

#include "commctrl.h"
#include "platform/ui/ControlModel.h"

namespace platform::ui {

// Turns a dialog template into an array of controls and keeps the dialog's focus and outcome. The
// constructor copies the items in template order, then joins up-down controls to the edits before
// them; focus, tab order and handles all go by index into that array. Commands leave through the
// sink, while end just records a result for the modal loop to pick up. Class names are matched
// exactly, case included, and an unknown one gives no kind, which find_dialog uses to refuse the
// template.
std::optional<ControlKind> control_kind(const MS_RESDIALOGITEM& item) {
  if (item.windowClass == nullptr) return std::nullopt;
  const std::u16string_view name = item.windowClass;
  if (name == u"BUTTON") {
    const DWORD type = item.style & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ? ControlKind::CheckBox
                                                          : ControlKind::PushButton;
  }
  if (name == u"EDIT") return ControlKind::Edit;
  if (name == u"COMBOBOX") return ControlKind::ComboBox;
  if (name == UPDOWN_CLASSW) return ControlKind::UpDown;
  if (name == u"STATIC") return ControlKind::Static;
  return std::nullopt;
}

DialogModel::DialogModel(const MS_RESDIALOG& dialog)
    : m_window{this, -1},
      m_caption(dialog.caption != nullptr ? dialog.caption : u""),
      m_font_name(dialog.fontName != nullptr ? dialog.fontName : u""),
      m_font_points(dialog.fontPoints),
      m_x(dialog.x),
      m_y(dialog.y),
      m_cx(dialog.cx),
      m_cy(dialog.cy) {
  m_controls.reserve(dialog.itemCount);
  for (WORD i = 0; i < dialog.itemCount; ++i) {
    const MS_RESDIALOGITEM& item = dialog.items[i];
    Control control;
    // Each window carries its model and its own index; the dialog's window has -1 in that place.
    control.window = HWND__{this, static_cast<int>(i)};
    // find_dialog has already refused templates with unknown classes, so the fallback matters just
    // for a model built without that lookup.
    control.kind = control_kind(item).value_or(ControlKind::Static);
    control.id = item.id;
    control.x = item.x;
    control.y = item.y;
    control.cx = item.cx;
    control.cy = item.cy;
    control.style = item.style;
    control.visible = (item.style & WS_VISIBLE) != 0;
    control.enabled = (item.style & WS_DISABLED) == 0;
    control.text = item.text != nullptr ? item.text : u"";
    if (control.kind == ControlKind::ComboBox) {
      control.limit = kComboTextLimit;
    } else if (control.kind == ControlKind::Edit && (item.style & ES_AUTOHSCROLL) == 0) {
      // Without automatic scrolling a field takes only what it can show.
      control.limit = static_cast<std::size_t>(field::visible_units(control));
    }
    m_controls.push_back(std::move(control));
  }
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    Control& updown = m_controls[i];
    if (updown.kind != ControlKind::UpDown || (updown.style & UDS_AUTOBUDDY) == 0 || i == 0) {
      continue;
    }
    Control& buddy = m_controls[i - 1];
    // Controls are created in template order, so the previous window is the one before it.
    if (buddy.kind != ControlKind::Edit) continue;
    updown.buddy = static_cast<int>(i - 1);
    // Without an alignment style the two stay linked, but neither is moved or resized.
    if ((updown.style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) == 0) continue;
    updown.y = buddy.y;
    updown.cy = buddy.cy;
    // The arrows take their width out of the edit. With an edit at x 10, 50 wide, and arrows 12
    // wide, the edit shrinks to 38. Aligned right, the arrows go to 10 + 38 = 48; aligned left,
    // they go to 10 and the edit moves to 22.
    buddy.cx -= updown.cx;
    if ((updown.style & UDS_ALIGNRIGHT) != 0) {
      updown.x = buddy.x + buddy.cx;
    } else {
      updown.x = buddy.x;
      buddy.x += updown.cx;
    }
  }
}

// Returns an index, not an ID. Where several controls share an ID, as labels do, the first in
// template order wins.
int DialogModel::find(int id) const {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    if (m_controls[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

// A second call replaces the result of the first.
void DialogModel::end(INT_PTR result) {
  m_ended = true;
  m_result = result;
}

bool DialogModel::tab_stop(int index) const {
  const Control& c = control(index);
  return c.visible && c.enabled && (c.style & WS_TABSTOP) != 0;
}

int DialogModel::next_tab_stop(int from, bool backwards) const {
  const int count = static_cast<int>(m_controls.size());
  if (count == 0) return -1;
  int index = from;
  // The walk reaches the starting control last, so a lone tab stop finds itself again. If there is
  // none, the caller gets back what it passed in, which for focus_first is -1.
  for (int step = 0; step < count; ++step) {
    if (index < 0) {
      index = backwards ? count - 1 : 0;
    } else {
      // Going back adds count - 1 instead of subtracting 1, which keeps the sum from turning
      // negative: with four controls, 0 goes to (0 + 3) % 4 = 3.
      index = (index + (backwards ? count - 1 : 1)) % count;
    }
    if (tab_stop(index)) return index;
  }
  return from;
}

void DialogModel::focus_first() {
  const int first = next_tab_stop(-1, false);
  if (first >= 0) {
    move_focus(first, true);
  } else if (!m_controls.empty()) {
    move_focus(0, true);
  }
}

void DialogModel::move_focus(int index, bool select_all) {
  // A control that loses the focus closes its list and is no longer held down; focusing the same
  // control again leaves both as they are.
  if (m_focus >= 0 && m_focus != index) {
    Control& old = at(m_focus);
    old.show_list(false);
    old.pressed = false;
  }
  m_focus = index;
  if (index < 0) return;
  Control& now = at(index);
  if (select_all && now.is_field()) field::select_all(now);
}

void DialogModel::command(WORD id, WORD code, HWND control) {
  // The ID travels in the low word and the notification code in the high word, as in WM_COMMAND.
  // With no sink set, the command is dropped.
  if (m_sink) m_sink(MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

void DialogModel::notify(int index, WORD code) {
  command(static_cast<WORD>(control(index).id), code, handle(index));
}

void DialogModel::close() {
  if (m_ended) return;
  // A disabled Cancel button refuses the close, as it refuses Esc.
  const int cancel = find(IDCANCEL);
  if (cancel >= 0 && !control(cancel).enabled) return;
  // A dialog without a Cancel button still gets the command, with a null control. Whether it ends
  // is up to the handler.
  command(IDCANCEL, BN_CLICKED, cancel >= 0 ? handle(cancel) : nullptr);
}

}  // namespace platform::ui
