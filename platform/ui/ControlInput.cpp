// The user's actions on a dialog: the dialog manager's keys (Tab, Enter, Esc), then the focused
// control's keys and characters, and clicks. Notifications go out once the model has changed.
#include <algorithm>

#include "commctrl.h"
#include "platform/ui/ControlModel.h"

namespace platform::ui {

void DialogModel::key(UINT vk, UINT modifiers, bool down) {
  if (m_ended) return;
  if (!down) {
    // A held Space presses its button on release.
    if (vk == VK_SPACE && m_focus >= 0 && at(m_focus).pressed) {
      at(m_focus).pressed = false;
      press(m_focus);
    }
    return;
  }
  Control* focused = m_focus >= 0 ? &at(m_focus) : nullptr;
  const bool list_open = focused != nullptr && focused->dropped;
  if (vk == VK_TAB) {
    move_focus(next_tab_stop(m_focus, (modifiers & kModShift) != 0), true);
    return;
  }
  if (focused != nullptr && focused->kind == ControlKind::ComboBox &&
      combo_key(m_focus, vk, modifiers)) {
    return;
  }
  if (vk == VK_RETURN && !list_open) {
    if (focused != nullptr && focused->kind == ControlKind::PushButton) {
      press(m_focus);
    } else {
      // No push button is the default one, so Enter is IDOK.
      const int ok = find(IDOK);
      command(IDOK, BN_CLICKED, ok >= 0 ? handle(ok) : nullptr);
    }
    return;
  }
  if (vk == VK_ESCAPE && !list_open) {
    close();
    return;
  }
  if (focused == nullptr || !focused->enabled) return;
  switch (focused->kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
      if (vk == VK_SPACE) focused->pressed = true;
      return;
    case ControlKind::Edit:
      if (updown_key(m_focus, vk)) return;
      (void)field_key(m_focus, vk, modifiers);
      return;
    default: return;
  }
}

void DialogModel::character(char16_t unit) {
  if (m_ended || m_focus < 0) return;
  // Tab, Enter, Esc and Backspace arrive as keys; their characters type nothing.
  if (unit < 0x20 || unit == 0x7F) return;
  Control& c = at(m_focus);
  if (!c.enabled) return;
  if (c.is_field()) {
    field_character(m_focus, unit);
  } else if (c.kind == ControlKind::CheckBox && (unit == u'+' || unit == u'=' || unit == u'-')) {
    // + and = check the box and - clears it. A key that changes the state is the user's click;
    // one that leaves it as it was does nothing.
    const int wanted = unit == u'-' ? BST_UNCHECKED : BST_CHECKED;
    if (c.checked == wanted) return;
    c.checked = wanted;
    notify(m_focus, BN_CLICKED);
  }
}

void DialogModel::click(int index, ClickPart part, int value) {
  if (m_ended) return;
  // A click anywhere but on an open list's own combo closes that list without choosing.
  if (m_focus >= 0 && at(m_focus).dropped && (index != m_focus || part == ClickPart::Body)) {
    at(m_focus).show_list(false);
  }
  if (part == ClickPart::Outside || index < 0 || index >= static_cast<int>(m_controls.size())) {
    return;
  }
  Control& c = at(index);
  if (!c.visible || !c.enabled) return;
  switch (c.kind) {
    case ControlKind::Static: return;
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
      move_focus(index, false);
      press(index);
      return;
    case ControlKind::Edit:
    case ControlKind::ComboBox:
      if (c.kind == ControlKind::ComboBox && part == ClickPart::DropButton) {
        move_focus(index, true);
        c.show_list(!c.dropped);
        return;
      }
      if (c.kind == ControlKind::ComboBox && part == ClickPart::ListItem) {
        if (!c.dropped) return;
        c.show_list(false);
        user_select(index, value);
        return;
      }
      move_focus(index, false);
      c.caret = value < 0 ? static_cast<int>(c.text.size())
                          : std::min(value, static_cast<int>(c.text.size()));
      c.anchor = c.caret;
      return;
    case ControlKind::UpDown:
      if (part != ClickPart::Up && part != ClickPart::Down) return;
      if (c.buddy >= 0) move_focus(c.buddy, false);
      step_updown(index, part == ClickPart::Up ? 1 : -1);
      return;
  }
}

int Control::origin_item() const {
  const int count = static_cast<int>(items.size());
  if (cur_sel >= 0 && cur_sel < count) return cur_sel;
  if (field_item >= 0 && field_item < count) return field_item;
  if (text.empty()) return -1;
  for (int i = 0; i < count; ++i) {
    if (items[static_cast<std::size_t>(i)] == text) return i;
  }
  return -1;
}

bool DialogModel::combo_key(int index, UINT vk, UINT modifiers) {
  Control& c = at(index);
  const int count = static_cast<int>(c.items.size());
  const bool alt = (modifiers & kModAlt) != 0;
  const bool toggle = vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP));
  if (c.dropped) {
    if (vk == VK_UP || vk == VK_DOWN) {
      if (toggle || count == 0) {
        const int hot = c.list_hot;
        c.show_list(false);
        if (toggle) user_select(index, hot);
        return true;
      }
      const int from = c.list_hot < 0 ? (vk == VK_DOWN ? -1 : count) : c.list_hot;
      c.list_hot = std::clamp(from + (vk == VK_DOWN ? 1 : -1), 0, count - 1);
      return true;
    }
    if (vk == VK_RETURN || vk == VK_F4) {
      const int hot = c.list_hot;
      c.show_list(false);
      user_select(index, hot);
      return true;
    }
    if (vk == VK_ESCAPE) {
      c.show_list(false);
      return true;
    }
    return field_key(index, vk, modifiers);
  }
  if (toggle) {
    c.show_list(true);
    return true;
  }
  if (vk == VK_DOWN || vk == VK_UP) {
    if (count == 0) return true;
    // After an edit the keys move on from the item being edited, not from the top.
    const int from = c.origin_item();
    const int next = std::clamp(from < 0 ? 0 : from + (vk == VK_DOWN ? 1 : -1), 0, count - 1);
    // At either end the key does nothing.
    if (next != from) user_select(index, next);
    return true;
  }
  return field_key(index, vk, modifiers);
}

bool DialogModel::field_key(int index, UINT vk, UINT modifiers) {
  Control& c = at(index);
  switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END: field::move_caret(c, vk, (modifiers & kModShift) != 0); return true;
    case VK_BACK:
    case VK_DELETE:
      if (!field::erase(c, vk == VK_BACK)) return true;
      break;
    default: return false;
  }
  field_edited(index);
  return true;
}

void DialogModel::field_character(int index, char16_t unit) {
  Control& c = at(index);
  // Digits only: other characters are refused as typed (the program may still set any text).
  if (c.kind == ControlKind::Edit && (c.style & ES_NUMBER) != 0 && (unit < u'0' || unit > u'9')) {
    return;
  }
  const char16_t text[] = {unit};
  if (!field::insert(c, std::u16string_view(text, 1))) return;
  field_edited(index);
}

void DialogModel::field_edited(int index) {
  Control& c = at(index);
  if (c.kind == ControlKind::ComboBox) {
    // A field the user edited no longer shows an item.
    c.cur_sel = -1;
    notify(index, CBN_EDITUPDATE);
    notify(index, CBN_EDITCHANGE);
  } else {
    notify(index, EN_UPDATE);
    notify(index, EN_CHANGE);
  }
}

void DialogModel::user_select(int index, int item) {
  Control& c = at(index);
  if (item < 0 || item >= static_cast<int>(c.items.size())) return;
  const bool changed = item != c.cur_sel;
  c.cur_sel = item;
  c.field_item = item;
  field::set_text(c, c.items[static_cast<std::size_t>(item)]);
  field::select_all(c);
  notify(index, CBN_SELENDOK);
  if (changed) notify(index, CBN_SELCHANGE);
}

int DialogModel::updown_of(int buddy) const {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    const Control& c = m_controls[i];
    if (c.kind == ControlKind::UpDown && c.buddy == buddy && (c.style & UDS_ARROWKEYS) != 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool DialogModel::updown_key(int index, UINT vk) {
  if (vk != VK_UP && vk != VK_DOWN) return false;
  const int updown = updown_of(index);
  if (updown < 0) return false;
  step_updown(updown, vk == VK_UP ? 1 : -1);
  return true;
}

void DialogModel::step_updown(int index, int delta) {
  Control& c = at(index);
  if (!c.enabled) return;
  // What the user typed into the buddy counts as the position to step from.
  (void)read_buddy(index);
  const int low = std::min(c.lower, c.upper);
  const int high = std::max(c.lower, c.upper);
  const bool wrap = (c.style & UDS_WRAP) != 0;
  // Up always moves toward the maximum, which may lie below the minimum.
  int next = c.pos + (c.upper >= c.lower ? delta : -delta);
  if (next > high) next = wrap ? low : high;
  if (next < low) next = wrap ? high : low;
  c.pos = next;
  set_buddy_int(index);
  if (c.buddy >= 0) field::select_all(at(c.buddy));
}

void DialogModel::press(int index) {
  Control& c = at(index);
  if (!c.enabled) return;
  if (c.kind == ControlKind::CheckBox && (c.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
    c.checked = c.checked != 0 ? 0 : 1;
  }
  notify(index, BN_CLICKED);
}

}  // namespace platform::ui
