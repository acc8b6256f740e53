// A real terminal for the terminal dialog: a tmux server of the test's own, one pane running
// the built morrowset against the test's device folder, driven with send-keys and read with
// capture-pane. What the shell around the program saw when it ended is printed in the pane.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morrowset::test {

class TmuxTerminal {
 public:
  // Starts morrowset (with the one argument string given, else none: the editor) in a cols x rows
  // pane, with no display, MORROWSET_UI as given (empty: unset) and MORROWSET_DEVICE = device; its
  // stderr goes to stderr_path(). When it ends, the pane shows "EXIT=<status> TTY=<same|changed>"
  // (the terminal's modes against those before it ran). `environment` holds assignments that
  // come last ("LC_ALL=C DISPLAY=:97"), over the defaults (LC_ALL=C.UTF-8).
  TmuxTerminal(const std::filesystem::path& device, int cols, int rows,
               const std::string& ui = "terminal", const std::string& arguments = "",
               const std::string& environment = "");
  ~TmuxTerminal();  // ends the server and everything in its pane
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  bool started() const { return m_started; }
  void keys(
      const std::vector<std::string>& names);  // tmux key names: "Tab", "BTab", "F4", "M-Down"
  void type(const std::string& text);          // literal characters
  void burst(const std::vector<std::string>& names);  // keys at once, as fast as a typist's repeat
  void resize(int cols, int rows);
  // A left click (press and release) on a cell, zero-based, as a terminal reports it (X10).
  void click(int col, int row);
  std::string screen() const;  // the pane's text, one line per row
  std::string query(
      const std::string& format) const;  // a tmux format of the pane, "#{cursor_flag}"
  // Waits up to 10 s for the screen to hold `text`: true if it came. `last` gets the last screen.
  bool wait_for(const std::string& text, std::string* last = nullptr) const;
  // Waits up to 10 s for the screen no longer to hold `text`.
  bool wait_gone(const std::string& text, std::string* last = nullptr) const;
  // Waits up to 10 s for a tmux format of the pane to read `value`; `last` gets what it read.
  bool wait_query(const std::string& format, const std::string& value,
                  std::string* last = nullptr) const;
  // The pane's terminal device, for writing to it behind the program's back.
  std::string tty() const { return query("#{pane_tty}"); }
  // morrowset's process id, once it runs; 0 before.
  int program_pid() const;
  std::filesystem::path stderr_path() const { return m_folder / "stderr"; }

 private:
  std::string tmux(std::vector<std::string> arguments) const;
  std::string m_socket;
  std::filesystem::path m_folder;
  bool m_started = false;
};

// Polls `done` for up to 10 s: true once it holds.
bool wait_until(const std::function<bool()>& done);

}  // namespace morrowset::test
