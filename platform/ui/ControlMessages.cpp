// The messages the program sends to the dialog and its controls. None of them notifies the
// dialog, except BM_CLICK, which stands for a click.
#include <algorithm>
#include <string>

#include "commctrl.h"
#include "platform/ui/ControlModel.h"

namespace platform::ui {

namespace {

// Null reads as empty text. The view borrows the caller's buffer, so anything kept must be copied
// out of it before the message returns.
std::u16string_view text_of(LPARAM lParam) {
  return lParam != 0 ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam))
                     : std::u16string_view();
}

// The size counts the terminator: with size 4, "Monday" puts "Mon" and a 0 in the buffer and
// returns 3. A zero size or null buffer is left untouched.
LRESULT copy_text(const std::u16string& text, WPARAM size, LPARAM lParam) {
  if (size == 0 || lParam == 0) return 0;
  auto* buffer = reinterpret_cast<LPWSTR>(lParam);
  const std::size_t count = text.copy(buffer, size - 1);
  buffer[count] = 0;
  return static_cast<LRESULT>(count);
}

// Either out pointer may be null. The DWORDs take the full offsets, while the packed result keeps
// only the low 16 bits of each.
LRESULT get_selection(const Control& control, WPARAM wParam, LPARAM lParam) {
  const auto low = static_cast<DWORD>(control.sel_low());
  const auto high = static_cast<DWORD>(control.sel_high());
  if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = low;
  if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = high;
  return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(low), static_cast<WORD>(high)));
}

// start -1 removes the selection and leaves the caret; end -1 means the end of the text.
void set_selection(Control& control, int start, int end) {
  if (start == -1) {
    control.anchor = control.caret;
    return;
  }
  field::select(control, start, end);
}

// Builds the digits from the right, putting a comma before each further group of three: -1234
// gives 4, 34, 234, then 1,234 and last the sign, "-1,234".
std::u16string decimal(int value, bool thousands) {
  std::u16string digits;
  const bool negative = value < 0;
  // Negating as unsigned keeps the lowest int defined, whose magnitude does not fit an int.
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  int count = 0;
  // The body runs once even for zero, so 0 gives "0" and not an empty text.
  do {
    if (thousands && count > 0 && count % 3 == 0) digits.insert(digits.begin(), u',');
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
    ++count;
  } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

}  // namespace

LRESULT DialogModel::send_dialog(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: m_caption = text_of(lParam); return TRUE;
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(m_caption.size());
    case WM_GETTEXT: return copy_text(m_caption, wParam, lParam);
    case WM_COMMAND:
      // Goes straight to the program's sink, with no control involved. Without a sink the command
      // is dropped.
      if (m_sink) m_sink(wParam, lParam);
      return 0;
    case WM_CLOSE: close(); return 0;
    default: return 0;
  }
}

// The text messages are answered alike for every kind of control, and the rest go to the handler
// for its kind. The index is not checked, so it must be that of an existing control.
LRESULT DialogModel::send(int index, UINT message, WPARAM wParam, LPARAM lParam) {
  Control& c = at(index);
  switch (message) {
    case WM_SETTEXT:
      // A combo's text never selects an item, not even one that matches it.
      field::set_text(c, text_of(lParam));
      return TRUE;
    case WM_GETTEXT: return copy_text(c.text, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(c.text.size());
    default: break;
  }
  switch (c.kind) {
    case ControlKind::ComboBox: return combo_message(index, message, wParam, lParam);
    case ControlKind::PushButton:
    case ControlKind::CheckBox: return button_message(index, message, wParam, lParam);
    case ControlKind::Edit: return edit_message(index, message, wParam, lParam);
    case ControlKind::UpDown: return updown_message(index, message, wParam, lParam);
    case ControlKind::Static: return 0;
  }
  return 0;
}

LRESULT DialogModel::combo_message(int index, UINT message, WPARAM wParam, LPARAM lParam) {
  Control& c = at(index);
  // Taken before any change: the cases below return and compare against the old count.
  const int count = static_cast<int>(c.items.size());
  const auto item = static_cast<int>(static_cast<INT_PTR>(wParam));
  switch (message) {
    // The old count is the index of the item just added.
    case CB_ADDSTRING: c.items.emplace_back(text_of(lParam)); return count;
    case CB_INSERTSTRING: {
      const int at_item = item == -1 ? count : item;
      if (at_item < 0 || at_item > count) return CB_ERR;
      c.items.insert(c.items.begin() + at_item, std::u16string(text_of(lParam)));
      // The selected item stays selected. An insert at the field's own place is its item put
      // back where it stood.
      if (c.cur_sel >= at_item) ++c.cur_sel;
      // To replace item 2, the program deletes it (cur_sel becomes -1, field_item stays 2) and
      // inserts at 2. field_item must still be 2 then, so that Down goes on to item 3.
      if (c.field_item > at_item) ++c.field_item;
      return at_item;
    }
    case CB_DELETESTRING:
      if (item < 0 || item >= count) return CB_ERR;
      c.items.erase(c.items.begin() + item);
      // The field keeps its text; the deleted item is no longer selected.
      if (c.cur_sel == item) {
        c.cur_sel = -1;
      } else if (c.cur_sel > item) {
        --c.cur_sel;
      }
      // The field keeps its place in the list, for the item the program puts back there.
      if (c.field_item > item) --c.field_item;
      // Keeps an open list's highlight inside the shorter list: with three items and the last one
      // highlighted, 2 becomes 1. Deleting the only item leaves -1, no highlight.
      if (c.list_hot >= count - 1) c.list_hot = count - 2;
      return count - 1;
    case CB_RESETCONTENT:
      c.items.clear();
      c.cur_sel = -1;
      c.field_item = -1;
      c.show_list(false);
      field::set_text(c, u"");
      return TRUE;
    case CB_SETCURSEL:
      // An index of -1 is the way to clear the selection. It takes this path too, so CB_ERR comes
      // back although the field was emptied.
      if (item < 0 || item >= count) {
        c.cur_sel = -1;
        c.field_item = -1;
        field::set_text(c, u"");
        return CB_ERR;
      }
      c.cur_sel = item;
      c.field_item = item;
      field::set_text(c, c.items[static_cast<std::size_t>(item)]);
      field::select_all(c);
      return item;
    case CB_GETCURSEL: return c.cur_sel >= 0 ? c.cur_sel : CB_ERR;
    case CB_GETCOUNT: return count;
    case CB_GETLBTEXTLEN:
      return item >= 0 && item < count
                 ? static_cast<LRESULT>(c.items[static_cast<std::size_t>(item)].size())
                 : CB_ERR;
    case CB_GETLBTEXT: {
      if (item < 0 || item >= count || lParam == 0) return CB_ERR;
      const std::u16string& text = c.items[static_cast<std::size_t>(item)];
      // The message carries no buffer size: the caller must have room for CB_GETLBTEXTLEN units
      // plus the terminator.
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      text.copy(buffer, text.size());
      buffer[text.size()] = 0;
      return static_cast<LRESULT>(text.size());
    }
    case CB_GETEDITSEL: return get_selection(c, wParam, lParam);
    case CB_SETEDITSEL:
      // Start is the low word and end the high word. The casts to short turn 0xFFFF into -1, which
      // set_selection treats specially.
      set_selection(c, static_cast<short>(LOWORD(static_cast<ULONG_PTR>(lParam))),
                    static_cast<short>(HIWORD(static_cast<ULONG_PTR>(lParam))));
      return TRUE;
    case CB_LIMITTEXT:
      // Zero asks for the largest limit. Text already in the field is not cut here.
      c.limit = wParam != 0 ? static_cast<std::size_t>(wParam) : 0x7FFFFFFE;
      return TRUE;
    case CB_SHOWDROPDOWN: c.show_list(wParam != 0); return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    default: return 0;
  }
}

LRESULT DialogModel::button_message(int index, UINT message, WPARAM wParam, LPARAM) {
  Control& c = at(index);
  switch (message) {
    case BM_GETCHECK: return c.kind == ControlKind::CheckBox ? c.checked : 0;
    case BM_SETCHECK:
      if (c.kind == ControlKind::CheckBox) {
        // Only two states are kept: any value other than BST_UNCHECKED checks the box.
        c.checked = wParam != BST_UNCHECKED ? static_cast<int>(BST_CHECKED)
                                            : static_cast<int>(BST_UNCHECKED);
      }
      return 0;
    // Takes the same path as the user's click, so an auto check box toggles and the dialog gets
    // BN_CLICKED. A disabled button ignores it.
    case BM_CLICK: press(index); return 0;
    default: return 0;
  }
}

LRESULT DialogModel::edit_message(int index, UINT message, WPARAM wParam, LPARAM lParam) {
  Control& c = at(index);
  switch (message) {
    case EM_GETSEL: return get_selection(c, wParam, lParam);
    case EM_SETSEL:
      // Start and end come in separate parameters here, not packed into words as for a combo.
      set_selection(c, static_cast<int>(static_cast<INT_PTR>(wParam)), static_cast<int>(lParam));
      return 0;
    case EM_LIMITTEXT:
      c.limit = wParam != 0 ? static_cast<std::size_t>(wParam) : 0x7FFFFFFE;
      return 0;
    default: return 0;
  }
}

LRESULT DialogModel::updown_message(int index, UINT message, WPARAM wParam, LPARAM lParam) {
  Control& c = at(index);
  const auto low = static_cast<short>(LOWORD(static_cast<ULONG_PTR>(lParam)));
  const auto high = static_cast<short>(HIWORD(static_cast<ULONG_PTR>(lParam)));
  switch (message) {
    case UDM_SETRANGE:
      // The bounds are stored as given, even with upper below lower, because step_updown takes its
      // direction from their order: with lower 10 and upper 1, Up goes from 5 to 4.
      c.upper = low;
      c.lower = high;
      return 0;
    case UDM_GETRANGE:
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(c.upper), static_cast<WORD>(c.lower)));
    case UDM_SETPOS: {
      const int previous = c.pos;
      // std::clamp needs ordered bounds, hence the min and max. With a range of 0 to 59, a request
      // for 75 gives 59.
      c.pos = std::clamp<int>(low, std::min(c.lower, c.upper), std::max(c.lower, c.upper));
      // The buddy is written even when the position stays: a field left empty then shows it.
      set_buddy_int(index);
      return static_cast<LRESULT>(static_cast<WORD>(previous));
    }
    case UDM_GETPOS: return read_buddy(index);
    case UDM_SETBUDDY: {
      const HWND previous = c.buddy >= 0 ? handle(c.buddy) : nullptr;
      const auto* window = reinterpret_cast<const HWND__*>(wParam);
      // Only a window of this same dialog can be the buddy. Null or another dialog's window
      // unpairs, and the dialog's own handle has index -1, which also means none.
      c.buddy = window != nullptr && window->model == this ? window->index : -1;
      return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY: return c.buddy >= 0 ? reinterpret_cast<LRESULT>(handle(c.buddy)) : 0;
    default: return 0;
  }
}

void DialogModel::set_buddy_int(int index) {
  const Control& c = control(index);
  // Without UDS_SETBUDDYINT the buddy's text is left to the program, and read_buddy does not read
  // it either.
  if (c.buddy < 0 || (c.style & UDS_SETBUDDYINT) == 0) return;
  field::set_text(at(c.buddy), decimal(c.pos, (c.style & UDS_NOTHOUSANDS) == 0));
}

// Parses the buddy's text and, if it is a number in range, makes it the position. Reading can
// therefore change pos, which step_updown relies on to step from what the user typed. On error pos
// stays as it was and the high word of the answer is 1.
LRESULT DialogModel::read_buddy(int index) {
  Control& c = at(index);
  // Captures the control by reference, so the final answer carries the pos assigned just before
  // it.
  const auto answer = [&c](bool error) {
    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(c.pos), error ? 1 : 0));
  };
  if (c.buddy < 0 || (c.style & UDS_SETBUDDYINT) == 0) return answer(true);
  const std::u16string& text = control(c.buddy).text;
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) ++i;
  long value = 0;
  bool digits = false;
  for (; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Commas are skipped wherever they stand, so the "1,234" that set_buddy_int writes reads back
    // as 1234.
    if (unit == u',') continue;
    if (unit < u'0' || unit > u'9') return answer(true);
    value = value * 10 + (unit - u'0');
    digits = true;
    // Tested after each digit, so a long run of digits stops here before value can overflow.
    if (value > 0xFFFFF) return answer(true);
  }
  // An empty field, or one with just a minus or commas, is an error and not zero.
  if (!digits) return answer(true);
  if (negative) value = -value;
  // Out of range is refused, not clamped: with 0 to 59 and pos 30, a typed 75 answers 30 with the
  // error word set.
  if (value < std::min(c.lower, c.upper) || value > std::max(c.lower, c.upper)) return answer(true);
  c.pos = static_cast<int>(value);
  return answer(false);
}

}  // namespace platform::ui
