// The tmux-driven terminal of the terminal dialog's tests.
#include "tests/platform/ui/terminal/TmuxTerminal.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/Programs.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// tmux as the build found it.
const char* const kTmux = MORROWSET_TMUX_PROGRAM;

// Wraps text in single quotes so that sh takes it as one word. A quote inside closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Makes 100 attempts with 100 ms after each, then looks once more so the last sleep is not wasted.
// The time `done` itself takes comes on top of the 10 s.
bool wait_until(const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// The process id and clock reading give each terminal its own tmux server, so tests running side
// by side don't reach each other's panes. `environment` goes into the script unquoted, which lets
// the shell split it into several assignments; a value with spaces must bring its own quotes.
TmuxTerminal::TmuxTerminal(const fs::path& device, int cols, int rows, const std::string& ui,
                           const std::string& arguments, const std::string& environment)
    : m_socket("morrowset-test-" + std::to_string(::getpid()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())),
      m_folder(device / "tmux") {
  fs::create_directories(m_folder);
  // env takes its options before its assignments.
  const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u MORROWSET_UI " +
                          std::string(ui.empty() ? "" : "MORROWSET_UI=" + ui + " ") +
                          "LC_ALL=C.UTF-8 MORROWSET_DEVICE=" + quoted(device.string()) + " " +
                          (environment.empty() ? "" : environment + " ");
  // The inner sh writes its own process id to the file passed as $0, then execs env, which execs
  // morrowset; the id stays the same throughout, so program_pid() names the program itself. The
  // closing sleep keeps the pane open, so the EXIT line can still be read after the program ends.
  std::ofstream script(m_folder / "pane.sh");
  // The shell outlives a Ctrl-C that ends the program: a trap, unlike an ignored signal, is not
  // passed on to the program.
  script << "trap : INT\nbefore=$(stty -g)\n"
         << "sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << quoted((m_folder / "pid").string()) << ' '
         << env << quoted((bin_dir() / "morrowset").string())
         << (arguments.empty() ? std::string() : " " + quoted(arguments)) << " 2>"
         << quoted((m_folder / "stderr").string()) << "\nstatus=$?\n"
         << "if [ \"$(stty -g)\" = \"$before\" ]; then tty=same; else tty=changed; fi\n"
         << "echo \"EXIT=$status TTY=$tty\"\n"
         << "exec sleep 600\n";
  // Closing flushes the script to disk before the shell in the pane reads it.
  script.close();
  // The empty configuration keeps the user's tmux settings out of the test. The session is named
  // "t", the target that the later commands use.
  const auto result =
      run_program(kTmux, {"-L", m_socket, "-f", "/dev/null", "new-session", "-d", "-x",
                          std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
                          "sh " + quoted((m_folder / "pane.sh").string())});
  // A failed start is only recorded, not thrown; callers learn of it through started().
  m_started = result.status == 0;
}

TmuxTerminal::~TmuxTerminal() { (void)run_program(kTmux, {"-L", m_socket, "kill-server"}); }

// Takes its arguments by value so it can put the socket option first: tmux wants it ahead of the
// command name. The exit status is dropped and only the output returned.
std::string TmuxTerminal::tmux(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), {"-L", m_socket});
  return run_program(kTmux, arguments).out;
}

void TmuxTerminal::keys(const std::vector<std::string>& names) {
  // One key at a time, so that an Esc is never read as the start of the next key's sequence.
  for (const std::string& name : names) {
    (void)tmux({"send-keys", "-t", "t", name});
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
}

// One send-keys call carries all the names with no pause between them, unlike keys().
void TmuxTerminal::burst(const std::vector<std::string>& names) {
  std::vector<std::string> arguments = {"send-keys", "-t", "t"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  (void)tmux(arguments);
}

// With -l tmux doesn't look up key names, so "Enter" types five letters.
void TmuxTerminal::type(const std::string& text) {
  (void)tmux({"send-keys", "-t", "t", "-l", text});
}

void TmuxTerminal::resize(int cols, int rows) {
  (void)tmux({"resize-window", "-t", "t", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

// A click on cell 0,0 sends 1b 5b 4d 20 21 21 and then 1b 5b 4d 23 21 21. Each coordinate has to
// fit one byte, so 222 is the highest column or row; hex() would silently drop the higher bits.
void TmuxTerminal::click(int col, int row) {
  const auto hex = [](int byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return std::string{kDigits[(byte >> 4) & 0xF], kDigits[byte & 0xF]};
  };
  // ESC [ M, then 32 + the button (3: released), 33 + the column, 33 + the row.
  std::vector<std::string> bytes = {"send-keys", "-t", "t", "-H"};
  for (const int button : {0, 3}) {
    for (const int byte : {0x1B, int{'['}, int{'M'}, 32 + button, 33 + col, 33 + row}) {
      bytes.push_back(hex(byte));
    }
  }
  (void)tmux(bytes);
}

std::string TmuxTerminal::screen() const { return tmux({"capture-pane", "-p", "-t", "t"}); }

// tmux ends its output with a newline; it is stripped so that wait_query() can compare for
// equality.
std::string TmuxTerminal::query(const std::string& format) const {
  std::string out = tmux({"display-message", "-p", "-t", "t", format});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// `last` receives the very capture the final check looked at, on a timeout too, so a failure
// message shows what was judged.
bool TmuxTerminal::wait_for(const std::string& text, std::string* last) const {
  std::string shown;
  const bool came = wait_until([&] {
    shown = screen();
    return shown.find(text) != std::string::npos;
  });
  if (last != nullptr) *last = shown;
  return came;
}

// Text that has not appeared yet counts as gone at the first look, so wait for it to come before
// waiting for it to go.
bool TmuxTerminal::wait_gone(const std::string& text, std::string* last) const {
  std::string shown;
  const bool gone = wait_until([&] {
    shown = screen();
    return shown.find(text) == std::string::npos;
  });
  if (last != nullptr) *last = shown;
  return gone;
}

// The whole answer must equal `value`; part of it is not enough, unlike in wait_for().
bool TmuxTerminal::wait_query(const std::string& format, const std::string& value,
                              std::string* last) const {
  std::string read;
  const bool came = wait_until([&] {
    read = query(format);
    return read == value;
  });
  if (last != nullptr) *last = read;
  return came;
}

// A file that is absent or still empty leaves 0. Check for that before signalling: kill() with 0
// reaches the caller's whole process group.
int TmuxTerminal::program_pid() const {
  std::ifstream in(m_folder / "pid");
  int pid = 0;
  in >> pid;
  return pid;
}

}  // namespace morrowset::test
