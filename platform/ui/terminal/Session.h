// The curses screen while a dialog or a box is shown: started on first use, ended when the last
// user leaves, and the terminal put back as it was however the process leaves it (return,
// exception, or a signal that ends it).
#pragma once
#include <string>

namespace platform::ui::terminal {

// True when standard input and output are a terminal whose description curses can read; else
// false with one line in `why` saying what is missing.
bool terminal_available(std::string& why);

// The running screen's character set holds the arrows and box lines (UTF-8); false without one.
bool terminal_unicode();

class Session {
 public:
  Session();   // starts the screen unless a session is already open (a box over the dialog)
  ~Session();  // the outermost one ends it and restores the terminal
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return m_ok; }
  bool unicode() const;  // the terminal's character set holds the arrows and box lines

 private:
  bool m_ok = false;
};

}  // namespace platform::ui::terminal
