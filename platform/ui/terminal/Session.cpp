// The curses screen's lifetime and the terminal's restoration.
#include "platform/ui/terminal/Session.h"

#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace platform::ui::terminal {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

int g_depth = 0;
SCREEN* g_screen = nullptr;
bool g_unicode = false;
// What a signal handler writes and sets to leave the screen: only async-signal-safe calls run
// there, so the strings and the terminal's modes are ready before the screen starts.
char g_leave[512];
std::size_t g_leave_length = 0;
termios g_saved{};
bool g_have_saved = false;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];

void append_leave(const char* text) {
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  const std::size_t length = std::strlen(text);
  if (g_leave_length + length >= sizeof g_leave) return;
  std::memcpy(g_leave + g_leave_length, text, length);
  g_leave_length += length;
}

void on_signal(int number) {
  if (g_leave_length > 0) (void)!::write(STDOUT_FILENO, g_leave, g_leave_length);
  if (g_have_saved) (void)::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
  // The signal's own ending: the default action, as if the screen had never been there.
  ::signal(number, SIG_DFL);
  ::raise(number);
}

void install_handlers() {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], nullptr, &g_previous[i]);
    // A signal the process was told to ignore stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

void remove_handlers() {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &g_previous[i], nullptr);
  }
}

bool start() {
  // Wide characters follow the user's locale; only the character type is taken, so that the
  // program's numbers and messages keep the C locale.
  std::setlocale(LC_CTYPE, "");
  g_unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  g_have_saved = ::tcgetattr(STDIN_FILENO, &g_saved) == 0;
  g_screen = newterm(nullptr, stdout, stdin);
  if (g_screen == nullptr) return false;
  set_term(g_screen);
  // Until it has once been ended, curses takes its screen for one that low-level terminfo calls
  // share and sends its output after every cursor move: the first frame would reach the terminal
  // as a write for each row. Ended once before it draws, the first refresh resumes it and every
  // frame goes out in one write.
  endwin();
  g_leave_length = 0;
  append_leave("\033[?1006l\033[?1000l");
  append_leave(tigetstr(const_cast<char*>("sgr0")));
  append_leave(tigetstr(const_cast<char*>("cnorm")));
  append_leave(tigetstr(const_cast<char*>("rmkx")));
  append_leave(tigetstr(const_cast<char*>("rmcup")));
  install_handlers();
  cbreak();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  mousemask(BUTTON1_PRESSED | BUTTON1_CLICKED | BUTTON3_PRESSED | BUTTON3_CLICKED | BUTTON4_PRESSED
#ifdef BUTTON5_PRESSED
                | BUTTON5_PRESSED
#endif
            ,
            nullptr);
  mouseinterval(0);
  return true;
}

void finish() {
  endwin();
  delscreen(g_screen);
  g_screen = nullptr;
  remove_handlers();
  g_leave_length = 0;
}

}  // namespace

bool terminal_available(std::string& why) {
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    why = "no terminal: standard input and output are not both a terminal";
    return false;
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || type[0] == '\0' || std::strcmp(type, "dumb") == 0) {
    why = "no terminal: TERM names no terminal that can show a dialog";
    return false;
  }
  if (g_screen != nullptr) return true;
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    why = std::string("no terminal: no description of TERM=") + type + " is installed";
    return false;
  }
  // The description was read to check it; the screen reads its own when it starts.
  del_curterm(cur_term);
  return true;
}

Session::Session() {
  if (g_depth == 0 && !start()) return;
  ++g_depth;
  m_ok = true;
}

Session::~Session() {
  if (!m_ok) return;
  if (--g_depth == 0) finish();
}

bool Session::unicode() const { return g_unicode; }

bool terminal_unicode() { return g_screen != nullptr && g_unicode; }

}  // namespace platform::ui::terminal
