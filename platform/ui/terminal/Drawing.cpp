// Text, frames and the size request on the curses screen.
#include "platform/ui/terminal/Drawing.h"

#include <algorithm>
#include <cwchar>

#include "platform/ui/terminal/Session.h"

namespace platform::ui::terminal {

// The tests narrow step by step: control characters, DEL and the C1 range become '?' first, since
// they could act on the terminal instead of filling a cell. Printable ASCII then passes without a
// width lookup, and without Unicode everything from U+00A0 up becomes '?'.
wchar_t showable(wchar_t c, bool unicode) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return L'?';
  if (c < 0x7F) return c;
  if (!unicode) return L'?';
  // A character of two cells (or none) would move everything after it on the row.
  return ::wcwidth(c) == 1 ? c : L'?';
}

// Only the right edge and the rows are clipped here, so col must be 0 or more.
void put(int row, int col, const std::wstring& text, attr_t attributes, int width) {
  if (row < 0 || row >= LINES || col >= COLS) return;
  const int room = COLS - col;
  // With 80 columns, 20 characters at col 70 are cut to 10; a width of 4 would cut them to 4, and
  // a width of 0 draws nothing.
  const int count = std::min({static_cast<int>(text.size()), width < 0 ? room : width, room});
  if (count <= 0) return;
  std::wstring shown = text.substr(0, static_cast<std::size_t>(count));
  const bool unicode = terminal_unicode();
  // Replacing one character by one keeps the length, so count still holds for the call below.
  for (wchar_t& c : shown) c = showable(c, unicode);
  attr_set(attributes, 0, nullptr);
  mvaddnwstr(row, col, shown.c_str(), count);
  // Attributes stay set on the curses window, so they are reset here or later output would inherit
  // them.
  attr_set(A_NORMAL, 0, nullptr);
}

// The order matters: blanking hides what lay underneath, such as the controls below an open list,
// and the caption comes last because it overwrites part of the top border.
void frame(const Cells& box, const std::wstring& caption, bool unicode) {
  const std::wstring blank(static_cast<std::size_t>(box.width), L' ');
  for (int r = 0; r < box.height; ++r) put(box.row + r, box.col, blank);
  const int right = box.col + box.width - 1;
  const int bottom = box.row + box.height - 1;
  const wchar_t horizontal = unicode ? L'\u2500' : L'-';
  const wchar_t vertical = unicode ? L'\u2502' : L'|';
  const std::wstring line(static_cast<std::size_t>(std::max(0, box.width - 2)), horizontal);
  put(box.row, box.col + 1, line);
  put(bottom, box.col + 1, line);
  for (int r = box.row + 1; r < bottom; ++r) {
    put(r, box.col, std::wstring(1, vertical));
    put(r, right, std::wstring(1, vertical));
  }
  put(box.row, box.col, std::wstring(1, unicode ? L'\u250C' : L'+'));
  put(box.row, right, std::wstring(1, unicode ? L'\u2510' : L'+'));
  put(bottom, box.col, std::wstring(1, unicode ? L'\u2514' : L'+'));
  put(bottom, right, std::wstring(1, unicode ? L'\u2518' : L'+'));
  // Width 5 is the least that leaves a caption character between its two spaces and the corners.
  if (!caption.empty() && box.width > 4) {
    std::wstring title = L" " + caption + L" ";
    // In a box 20 wide, a 25-character caption makes a title of 27, cut to 18 so that both corners
    // survive.
    if (static_cast<int>(title.size()) > box.width - 2)
      title.resize(static_cast<std::size_t>(box.width - 2));
    put(box.row, box.col + (box.width - static_cast<int>(title.size())) / 2, title, A_BOLD);
  }
}

void ask_for_size(int rows, int cols) {
  erase();
  const std::wstring size = std::to_wstring(cols) + L"x" + std::to_wstring(rows);
  // The longest wording that fits on the line.
  std::wstring line = L"Please enlarge the terminal to at least " + size + L" to show the dialog";
  // Each test measures the wording chosen so far; if even the shortest is too long, it starts at
  // column 0 and put() clips it.
  if (static_cast<int>(line.size()) > COLS) line = L"Enlarge the terminal to " + size;
  if (static_cast<int>(line.size()) > COLS) line = L"Need " + size;
  const int col = std::max(0, (COLS - static_cast<int>(line.size())) / 2);
  put(LINES / 2, col, line);
}

}  // namespace platform::ui::terminal
