// The editor's dialog in a real terminal (tmux): what it shows, and a keyboard user's edits
// checked in the device's store.
#include <gtest/gtest.h>

#include "tests/platform/ui/terminal/TerminalFixture.h"

namespace morrowset::test {
namespace {

using Strings = std::vector<std::string>;

TEST_F(TerminalDialogTest, ShowsEveryControlOfTheTemplateInACentredBox) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  ASSERT_TRUE(terminal.started());
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("Command to Execute:", &screen)) << screen;
  screen = terminal.screen();
  for (const char* text : {"Morrowset", "Command to Execute:", "[ ] Enabled", "At Time:",
                           "Sun Mon Tue Wed", "Thu Fri Sat", "[ ] Force device to wakeup",
                           "[ ] Suspend if woken up", "Delete", "Apply"}) {
    EXPECT_NE(screen.find(text), std::string::npos) << text << "\n" << screen;
  }
  // Seven day boxes and three options, two up-down arrows beside their edits, the combo's marker.
  EXPECT_EQ(count_of(screen, "[ ]"), 10) << screen;
  EXPECT_EQ(count_of(screen, "\u2195"), 2) << screen;
  const int label = row_of(screen, "Command to Execute:");
  const int days = row_of(screen, "Sun Mon");
  EXPECT_EQ(row_of(screen, "v  \u2502"), label + 1) << "the combo's marker ends its field\n"
                                                    << screen;
  EXPECT_EQ(row_of(screen, "\u2195"), days + 1) << "the time fields sit under the day labels";
  EXPECT_EQ(row_of(screen, "Delete"), row_of(screen, "Force device")) << screen;
  EXPECT_EQ(row_of(screen, "Apply"), row_of(screen, "Suspend")) << screen;
  // Centred: a 48 x 13 box on 80 x 24.
  EXPECT_EQ(row_of(screen, "\u250C"), 5) << screen;
  EXPECT_EQ(screen.find("\u250C") - screen.rfind('\n', screen.find("\u250C")) - 1, 16u) << screen;
  // The focus starts in the combo's field: the cursor stands in it.
  EXPECT_EQ(terminal.query("#{cursor_flag} #{cursor_y}"), "1 " + std::to_string(label + 1));
}

TEST_F(TerminalDialogTest, AKeyboardUserAddsAnEntryAndAppliesIt) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  ASSERT_TRUE(terminal.wait_for("Command to Execute:"));
  // Typing into the empty list makes the entry; the day and option boxes go with Space.
  terminal.type("/bin/echo hi");
  terminal.keys({"Tab", "Space", "Tab"});
  // The hour: 23 and Up wraps to 0; the step selects the field, so 7 replaces it.
  terminal.type("23");
  terminal.keys({"Up"});
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("[x] Enabled", &screen)) << screen;
  terminal.type("7");
  terminal.keys({"Tab"});
  terminal.type("29");
  terminal.keys({"Up", "Tab", "Tab", "Space"});  // the minute to 30; Sun, then Mon checked
  ASSERT_TRUE(terminal.wait_for("[ ] [x]", &screen)) << screen;
  EXPECT_NE(screen.find("7  \u2195"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u219530"), std::string::npos) << screen;
  // Wed, Thu, Fri, Sat, the wake box, then Apply: Enter presses the focused button.
  terminal.keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Enter"});
  ASSERT_TRUE(wait_until([&] { return !stored_arguments().empty(); })) << "Apply stored it";
  terminal.keys({"Escape"});
  ASSERT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
  const std::vector<StoredEntry> entries = stored();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].command, "/bin/echo hi");
  EXPECT_EQ(entries[0].days, Strings{"Mon"});
  EXPECT_EQ(entries[0].time, "07:30");
  EXPECT_EQ(entries[0].options, Strings{"enabled"});
}

class StoredThree : public TerminalDialogTest {
 protected:
  void SetUp() override {
    store(argument_string(0x3E, 0x03, 7, 30, "/usr/bin/alpha"));
    store(argument_string(0x01, 0x00, 22, 0, "/usr/bin/beta"));
    store(argument_string(0x40, 0x06, 12, 14, "/usr/bin/gamma"));
  }
};

TEST_F(StoredThree, OpensWithTheFirstShownAndAllThreeInTheOpenedList) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  screen = terminal.screen();
  EXPECT_NE(screen.find("7  \u2195"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\u219530"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[ ] [x] [x] [x] [x] [x] [ ]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[x] Enabled"), std::string::npos);
  EXPECT_NE(screen.find("[x] Force device to wakeup"), std::string::npos);
  EXPECT_NE(screen.find("[ ] Suspend if woken up"), std::string::npos);
  // F4 opens the list: the three commands in their order, then "Add New...".
  terminal.keys({"F4"});
  ASSERT_TRUE(terminal.wait_for("Add New...", &screen)) << screen;
  screen = terminal.screen();
  const int alpha = row_of(screen, "/usr/bin/alpha");
  EXPECT_EQ(row_of(screen, "\u2502/usr/bin/alpha"), alpha + 2) << "the list below the field\n"
                                                               << screen;
  EXPECT_EQ(row_of(screen, "/usr/bin/beta"), alpha + 3) << screen;
  EXPECT_EQ(row_of(screen, "/usr/bin/gamma"), alpha + 4) << screen;
  EXPECT_EQ(row_of(screen, "Add New..."), alpha + 5) << screen;
  // Esc closes the list, not the dialog; Alt+Down opens it again, Down and Enter choose.
  terminal.keys({"Escape"});
  ASSERT_TRUE(terminal.wait_gone("Add New...", &screen)) << screen;
  EXPECT_NE(screen.find("At Time:"), std::string::npos) << screen;
  terminal.keys({"M-Down", "Down", "Enter"});
  ASSERT_TRUE(terminal.wait_for("22 \u2195", &screen)) << screen;
  screen = terminal.screen();
  EXPECT_EQ(row_of(screen, "/usr/bin/beta"), alpha) << "beta is in the field\n" << screen;
  EXPECT_NE(screen.find("\u21950 "), std::string::npos) << screen;
  // Down on the closed combo selects the next entry, as a user's selection.
  terminal.keys({"Down"});
  ASSERT_TRUE(terminal.wait_for("12 \u2195", &screen)) << screen;
  EXPECT_NE(terminal.screen().find("[x] Suspend if woken up"), std::string::npos);
  // Two quick Escs, as a terminal sends Alt+Esc: the list's, then the dialog's.
  terminal.keys({"F4"});
  ASSERT_TRUE(terminal.wait_for("Add New...", &screen)) << screen;
  terminal.burst({"Escape", "Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

TEST_F(StoredThree, TheCaretKeysEditTheCombosFieldAndItsItemFollows) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  // End leaves the selection; Backspace, typing, Home, Right and Delete each change the text.
  terminal.keys({"End", "BSpace", "BSpace", "BSpace", "BSpace", "BSpace"});
  terminal.type("zeta");
  terminal.keys({"Home", "Right", "DC", "Left", "Left"});
  terminal.type("x");
  ASSERT_TRUE(terminal.wait_for("x/sr/bin/zeta", &screen)) << screen;
  // Every change reached the entry: its item in the list reads the same.
  terminal.keys({"F4"});
  ASSERT_TRUE(terminal.wait_for("\u2502x/sr/bin/zeta", &screen)) << screen;
  EXPECT_EQ(row_of(screen, "\u2502x/sr/bin/zeta"), row_of(screen, "\u2502/usr/bin/beta") - 1)
      << screen;
}

TEST_F(StoredThree, DeleteOfTheMiddleOneAndApplyLeaveTheOtherTwo) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  terminal.keys({"Down"});
  ASSERT_TRUE(terminal.wait_for("/usr/bin/beta", &screen)) << screen;
  // Back through the tab order: Suspend, Tue, Delete; Enter presses it. Then Apply.
  terminal.keys({"BTab", "BTab", "BTab", "Enter"});
  ASSERT_TRUE(terminal.wait_gone("/usr/bin/beta", &screen)) << screen;
  terminal.keys({"BTab", "Enter"});
  ASSERT_TRUE(wait_until([&] { return stored_arguments().size() == 2; })) << "Apply stored two";
  terminal.keys({"Escape"});
  ASSERT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
  const std::vector<StoredEntry> entries = stored();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].command, "/usr/bin/alpha");
  EXPECT_EQ(entries[0].days, (Strings{"Mon", "Tue", "Wed", "Thu", "Fri"}));
  EXPECT_EQ(entries[0].time, "07:30");
  EXPECT_EQ(entries[0].options, (Strings{"enabled", "wake"}));
  EXPECT_EQ(entries[1].command, "/usr/bin/gamma");
  EXPECT_EQ(entries[1].time, "12:14");
}

TEST_F(StoredThree, EscAndEnterEndTheDialogStoringNothing) {
  struct Row {
    const char* label;
    const char* key;
  };
  const Row rows[] = {
      {"Esc is Cancel", "Escape"},
      // In an edit Enter is the dialog's OK, which stores nothing either.
      {"Enter is OK", "Enter"},
  };
  const std::vector<std::string> before = stored_arguments();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TmuxTerminal terminal(m_device.path(), 80, 24);
    std::string screen;
    ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
    terminal.type("/usr/bin/changed");
    terminal.keys({"Tab", "Space", "Tab", "Up"});
    ASSERT_TRUE(terminal.wait_for("[ ] Enabled", &screen)) << screen;
    terminal.keys({row.key});
    ASSERT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
    EXPECT_EQ(stored_arguments(), before);
  }
}

TEST_F(StoredThree, MouseClicksWhereTheTerminalReportsThem) {
  TmuxTerminal terminal(m_device.path(), 80, 24);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("/usr/bin/alpha", &screen)) << screen;
  // The marker opens the list; a click on an item chooses it, as the user's selection.
  terminal.click(column_of(screen, "v  \u2502"), row_of(screen, "v  \u2502"));
  ASSERT_TRUE(terminal.wait_for("Add New...", &screen)) << screen;
  terminal.click(column_of(screen, "/usr/bin/gamma"), row_of(screen, "/usr/bin/gamma"));
  ASSERT_TRUE(terminal.wait_for("12 \u2195", &screen)) << screen;
  EXPECT_EQ(screen.find("Add New..."), std::string::npos) << screen;
  // A click on a check box's label toggles it; on an up-down's arrow steps its buddy.
  terminal.click(column_of(screen, "Suspend if"), row_of(screen, "Suspend if"));
  ASSERT_TRUE(terminal.wait_for("[ ] Suspend if woken up", &screen)) << screen;
  terminal.click(column_of(screen, "\u219514"), row_of(screen, "\u219514"));
  ASSERT_TRUE(terminal.wait_for("\u219515", &screen)) << screen;
}

}  // namespace
}  // namespace morrowset::test
