// The terminal dialog's floor: a small program that draws an ncurses box the dialog's size on
// the terminal it is given, refreshes once and ends; what the first frame of any ncurses screen
// costs here.
#include <curses.h>

#include <clocale>

int main() {
  std::setlocale(LC_ALL, "");
  if (initscr() == nullptr) return 1;
  WINDOW* dialog = newwin(14, 48, 2, 2);
  box(dialog, 0, 0);
  mvwaddstr(dialog, 0, 17, " Morrowset ");
  mvwaddstr(dialog, 2, 2, "Command to Execute:");
  refresh();
  wrefresh(dialog);
  delwin(dialog);
  endwin();
  return 0;
}
