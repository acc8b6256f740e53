// The terminal's message box.
#include "platform/ui/terminal/MessageBox.h"

#include <curses.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/terminal/Drawing.h"
#include "platform/ui/terminal/HostText.h"
#include "platform/ui/terminal/Input.h"
#include "platform/ui/terminal/Session.h"

namespace platform::ui::terminal {

namespace {

// Shows a text in a centred box with one button and waits for the answer. show_message_box opens a
// Session, converts both strings once, then alternates draw_box and read_input until an input ends
// the loop. draw_box wraps the text for the current screen size and returns where it put the
// button, which is what a click is tested against.
constexpr wchar_t kOk[] = L"[  OK  ]";
constexpr int kOkWidth = 8;

// The text in lines of at most `width` cells, broken at spaces where it can be.
std::vector<std::wstring> wrap(const std::wstring& text, int width) {
  std::vector<std::wstring> lines;
  std::wstring rest = text;
  for (wchar_t& c : rest) {
    if (c == L'\r' || c == L'\t') c = L' ';
  }
  while (!rest.empty()) {
    std::size_t cut = rest.find(L'\n');
    if (cut == std::wstring::npos || cut > static_cast<std::size_t>(width)) {
      cut = std::min(rest.size(), static_cast<std::size_t>(width));
      if (cut < rest.size()) {
        // The search includes the character just past the width, so a line that fills the width
        // exactly stays whole: "ab cd" at width 2 gives "ab" and "cd". A space at position 0 is
        // passed over, since cutting there would add a blank line.
        const std::size_t space = rest.rfind(L' ', cut);
        if (space != std::wstring::npos && space > 0) cut = space;
      }
    }
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
    if (!rest.empty() && (rest[0] == L' ' || rest[0] == L'\n')) rest.erase(0, 1);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

struct Placed {
  Cells box;
  Cells ok;
};

Placed draw_box(const std::wstring& text, const std::wstring& caption, bool unicode) {
  const int widest = std::max(10, COLS - 6);
  int longest = static_cast<int>(caption.size()) + 4;
  for (const std::wstring& line : wrap(text, widest))
    longest = std::max(longest, static_cast<int>(line.size()));
  // widest is at least 10, so the bounds of clamp stay in order. On a screen of 80 by 24, a
  // one-line text of 20 characters with a caption of 9 gives inner 20, a box 24 wide and 6 high at
  // row 9, column 28, and OK at row 13, column 36.
  const int inner = std::clamp(longest, kOkWidth, widest);
  const std::vector<std::wstring> lines = wrap(text, inner);
  Placed placed;
  placed.box.width = inner + 4;
  placed.box.height = static_cast<int>(lines.size()) + 5;
  placed.box.row = std::max(0, (LINES - placed.box.height) / 2);
  placed.box.col = std::max(0, (COLS - placed.box.width) / 2);
  frame(placed.box, caption, unicode);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    put(placed.box.row + 2 + static_cast<int>(i), placed.box.col + 2, lines[i], A_NORMAL, inner);
  }
  placed.ok = Cells{placed.box.row + placed.box.height - 2,
                    placed.box.col + (placed.box.width - kOkWidth) / 2, kOkWidth, 1};
  // OK has the focus, as the one button of the box.
  put(placed.ok.row, placed.ok.col, kOk, A_REVERSE);
  curs_set(0);
  refresh();
  return placed;
}

}  // namespace

int show_message_box(const MsText& text, const MsText& caption) {
  Session session;
  if (!session.ok()) return 0;
  const std::wstring body = to_wide(text);
  const std::wstring title = to_wide(caption);
  for (;;) {
    // Drawn anew on each pass, so the box and the button's position follow the screen size of that
    // moment.
    const Placed placed = draw_box(body, title, session.unicode());
    const Input in = read_input();
    if (in.kind == Input::Kind::Closed) break;
    if (in.kind == Input::Kind::Key &&
        (in.vk == MS_VK_RETURN || in.vk == MS_VK_SPACE || in.vk == MS_VK_ESCAPE)) {
      break;
    }
    if (in.kind == Input::Kind::Mouse && in.button == 1 && placed.ok.holds(in.row, in.col)) break;
  }
  // What the box covered is drawn again by the next frame of whatever is below it.
  erase();
  refresh();
  return 1;
}

}  // namespace platform::ui::terminal
