// What the terminal dialog shows besides its controls, in a real terminal (tmux): the cursor as
// the caret, text in any locale, the key hints and their list, a hidden dialog that takes no keys,
// and a display that does not answer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/platform/ui/terminal/TerminalFixture.h"

namespace morrowset::test {
namespace {

class StoredOne : public TerminalDialogTest {
 protected:
  void SetUp() override { store(argument_string(0x3E, 0x03, 7, 30, "/usr/bin/alpha")); }
};

TEST_F(StoredOne, TheCursorIsTheCaretOfTheFocusedFieldAndHiddenElsewhere) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  const int row = row_of(screen, "/usr/bin/alpha");
  const int start = column_of(screen, "/usr/bin/alpha");
  const auto at = [&](int col, int r) {
    return "1 " + std::to_string(col) + " " + std::to_string(r);
  };
  const std::string cursor = "#{cursor_flag} #{cursor_x} #{cursor_y}";
  std::string read;
  struct Row {
    const char* label;
    const char* key;
    int col;  // from the field's first cell
  };
  const Row rows[] = {
      {"End: after the last character", "End", 14},
      {"Left twice", "Left", 13},
      {"", "Left", 12},
      {"Home: on the first", "Home", 0},
      {"Right", "Right", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    terminal.keys({r.key});
    EXPECT_TRUE(terminal.wait_query(cursor, at(start + r.col, row), &read)) << read;
  }
  // A check box has no caret: no cursor shows. The hour field has it again, after its text.
  terminal.keys({"Tab"});
  EXPECT_TRUE(terminal.wait_query("#{cursor_flag}", "0", &read)) << read;
  terminal.keys({"Tab"});
  const int time_row = row_of(terminal.screen(), "\u2195");
  EXPECT_TRUE(terminal.wait_query(cursor, at(column_of(screen, "7  \u2195") + 1, time_row), &read))
      << read;
  for (int i = 0; i < 9; ++i) terminal.keys({"Tab"});  // the minute, six days, wake, Apply
  EXPECT_TRUE(terminal.wait_query("#{cursor_flag}", "0", &read)) << read;
}

TEST_F(TerminalDialogTest, UnderTheCLocaleEveryRowKeepsItsCellsAndCtrlLRedraws) {
  store(argument_string(0x02, 0x02, 7, 30, "/usr/bin/caf\u00e9 \u00fcber"));
  TmuxTerminal terminal(m_device.path(), 80, 24, "terminal", "", "LC_ALL=C LANG=C");
  std::string screen;
  // One '?' for each character the terminal's character set lacks.
  ASSERT_TRUE(terminal.wait_for("/usr/bin/caf? ?ber", &screen)) << screen;
  screen = terminal.screen();
  const int top = row_of(screen, "+--");
  const int left = column_of(screen, "+--");
  ASSERT_GE(top, 0) << screen;
  std::istringstream lines(screen);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // Every row of the box ends in its border at the same cell: nothing dropped, nothing shifted.
  for (int r = top; r < top + 13; ++r) {
    SCOPED_TRACE(rows[static_cast<std::size_t>(r)]);
    const std::string& line = rows[static_cast<std::size_t>(r)];
    ASSERT_GT(line.size(), static_cast<std::size_t>(left + 47));
    const char edge = line[static_cast<std::size_t>(left + 47)];
    EXPECT_TRUE(edge == '|' || edge == '+');
  }
  // Something else writes over the screen; Ctrl+L draws it all again.
  {
    std::ofstream tty(terminal.tty());
    tty << "\033[12;20HSCRIBBLE" << std::flush;
  }
  ASSERT_TRUE(terminal.wait_for("SCRIBBLE", &screen)) << screen;
  terminal.keys({"C-l"});
  EXPECT_TRUE(terminal.wait_gone("SCRIBBLE", &screen)) << screen;
  EXPECT_NE(screen.find("/usr/bin/caf? ?ber"), std::string::npos) << screen;
}

TEST_F(StoredOne, WhileTheDialogIsHiddenOnlyEscReachesIt) {
  TmuxTerminal terminal(m_device.path(), 40, 10);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("Enlarge the terminal to 48x13", &screen)) << screen;
  // Tab to "Enabled" and Space would clear it, were the keys let through.
  terminal.keys({"Tab", "Space", "Tab", "Up"});
  terminal.type("9");
  terminal.resize(80, 24);
  ASSERT_TRUE(terminal.wait_for("Command to Execute:", &screen)) << screen;
  EXPECT_NE(screen.find("[x] Enabled"), std::string::npos) << screen;
  EXPECT_NE(screen.find("7  \u2195"), std::string::npos) << screen;
  std::string read;
  EXPECT_TRUE(terminal.wait_query("#{cursor_flag} #{cursor_y}",
                                  "1 " + std::to_string(row_of(screen, "/usr/bin/alpha")), &read))
      << "the focus is still in the command field: " << read;
  terminal.resize(40, 10);
  ASSERT_TRUE(terminal.wait_for("Enlarge the terminal", &screen)) << screen;
  terminal.keys({"Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

TEST_F(StoredOne, AKeyLineBelowTheDialogAndF1ListsEveryKey) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  const int bottom = row_of(screen, "\u2514");
  EXPECT_EQ(row_of(screen, "Tab  Space  F4 list  Enter OK  Esc Cancel  F1 keys"), bottom + 1)
      << screen;
  terminal.keys({"F1"});
  ASSERT_TRUE(terminal.wait_for("Nothing is stored until Apply.", &screen)) << screen;
  for (const char* line : {"Tab, Shift+Tab", "+ or =, -: check, clear a box", "F4, Alt+Down",
                           "Esc: Cancel", "Ctrl+L", "[  OK  ]"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
  }
  // OK closes the list and the dialog is back as it was; F1 changed nothing in it.
  terminal.keys({"Enter"});
  ASSERT_TRUE(terminal.wait_gone("Nothing is stored", &screen)) << screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  terminal.keys({"Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

// An ssh session that kept a DISPLAY from elsewhere: nothing answers there.
TEST_F(StoredOne, ADisplayThatDoesNotAnswerOpensTheTerminalDialogSayingWhy) {
  TmuxTerminal terminal(m_device.path(), 100, 24, "", "", "DISPLAY=:97");
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  EXPECT_NE(screen.find("No window: the qt renderer cannot start: cannot connect to the X "
                        "display \":97\""),
            std::string::npos)
      << screen;
  EXPECT_EQ(row_of(screen, "No window:"), row_of(screen, "\u2514") + 1) << screen;
  terminal.keys({"Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

}  // namespace
}  // namespace morrowset::test
