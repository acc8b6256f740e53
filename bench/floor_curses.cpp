// The terminal dialog's floor: a small ncurses program that sets the terminal up for a dialog's
// keys, draws the editor's first frame as an 80 x 24 terminal shows it (its box, labels, fields,
// check boxes and buttons, the same attributes, the key hints below it and the cursor in the
// command field), refreshes once and waits for a key; what that one frame costs any curses
// program here. It links ncursesw, as the terminal module does.
#include <curses.h>

#include <clocale>

namespace {

// The dialog box, 48 x 13 with its top left at row 5, column 16: centred on 80 x 24.
constexpr int kTop = 5, kLeft = 16;
constexpr const wchar_t* kRows[] = {
    L"\u250C\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    L"\u2500\u2500\u2500 Morrowset \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    L"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2510",
    L"\u2502                                              \u2502",
    L"\u2502  Command to Execute:          [x] Enabled    \u2502",
    L"\u2502  \\usr\\bin\\job-0                           v  \u2502",
    L"\u2502                                              \u2502",
    L"\u2502  At Time:      Sun Mon Tue Wed  Thu Fri Sat  \u2502",
    L"\u2502  0  \u2195    \u21950     [x] [x] [x] [x] [x] [x] [x]  \u2502",
    L"\u2502                                              \u2502",
    L"\u2502  [ ] Force device to wakeup    [  Delete  ]  \u2502",
    L"\u2502  [ ] Suspend if woken up       [  Apply   ]  \u2502",
    L"\u2502                                              \u2502",
    L"\u2502                                              \u2502",
    L"\u2514\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    L"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    L"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    L"\u2500\u2500\u2518",
};

struct Span {
  int row, col, width;  // within the box
  attr_t attributes;
};
// The caption, the command field (its text selected) with its drop marker, the hour and minute.
constexpr Span kSpans[] = {
    {0, 18, 11, A_BOLD},      {3, 3, 14, A_UNDERLINE | A_REVERSE},
    {3, 17, 26, A_UNDERLINE}, {3, 44, 1, A_BOLD},
    {6, 3, 3, A_UNDERLINE},   {6, 12, 3, A_UNDERLINE},
};

}  // namespace

int main() {
  std::setlocale(LC_CTYPE, "");
  if (initscr() == nullptr) return 1;
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  int row = kTop;
  for (const wchar_t* text : kRows) mvaddwstr(row++, kLeft, text);
  for (const Span& span : kSpans)
    mvchgat(kTop + span.row, kLeft + span.col, span.width, span.attributes, 0, nullptr);
  attr_set(A_DIM, 0, nullptr);
  mvaddwstr(kTop + 13, 15, L"Tab  Space  F4 list  Enter OK  Esc Cancel  F1 keys");
  attr_set(A_NORMAL, 0, nullptr);
  move(kTop + 3, kLeft + 17);
  refresh();
  (void)getch();
  endwin();
  return 0;
}
