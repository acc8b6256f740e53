// CMainDlg's four commands driven as a user would: choosing and adding entries, typing a
// command, Delete, and Apply, checked against the list and the device's database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/editor/EditorFixture.h"

namespace morrowset::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Catches: "Add New..." not creating an entry, selecting the wrong item, or controls not reset.
TEST_F(EditorTest, AddNewCreatesAnEmptyEntryEachTimeAndSelectsIt) {
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.click(IDC_MON);  // the controls not in their initial state
    d.click(IDC_COMMAND);
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      // "Add New..." is always the item after the current one here.
      d.press(VK_DOWN);
      EXPECT_EQ(Commands(dialog.m_head).size(), static_cast<std::size_t>(i));
      EXPECT_EQ(dialog.m_current, LastEntry(dialog.m_head));
      EXPECT_EQ(d.view(IDC_COMMAND).cur_sel, i - 1);
      EXPECT_EQ(d.items(IDC_COMMAND).size(), static_cast<std::size_t>(i + 1));
      EXPECT_EQ(d.items(IDC_COMMAND).back(), u"Add New...");
      EXPECT_FALSE(Checked(d, IDC_MON));
      EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"0");
      EXPECT_EQ(d.text(IDC_MINUTE_EDIT), u"0");
    }
  });
  (void)dialog.DoModal();
}

// Catches: typing without an entry not creating exactly one, the item not updated in place.
TEST_F(EditorTest, TypingWithoutACurrentEntryCreatesOneAndUpdatesItsItemInPlace) {
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.type(u"\\a");
    EXPECT_THAT(d.items(IDC_COMMAND), ElementsAre(u"\\a", u"Add New..."));
    d.type(u".exe");
    EXPECT_THAT(Commands(dialog.m_head), ElementsAre(u"\\a.exe")) << "one entry, not one per key";
    EXPECT_THAT(d.items(IDC_COMMAND), ElementsAre(u"\\a.exe", u"Add New..."));
    EXPECT_EQ(d.view(IDC_COMMAND).cur_sel, -1) << "no item is selected";
    EXPECT_EQ(d.text(IDC_COMMAND), u"\\a.exe");
    EXPECT_EQ(d.view(IDC_COMMAND).sel_start, 6);
    EXPECT_EQ(d.view(IDC_COMMAND).sel_end, 6);
  });
  (void)dialog.DoModal();
  EXPECT_EQ(dialog.m_current, dialog.m_head);
}

// Catches: the caret jumping to the end, the wrong item replaced, the entry's command stale.
TEST_F(EditorTest, TypingIntoTheCurrentEntryUpdatesItsItemAndKeepsTheCaret) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  Store(0x04, SCHED_ENABLED, 8, 0, u"\\bin\\b.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.press(VK_DOWN);  // b
    d.press(VK_HOME);
    d.press(VK_RIGHT);
    d.type(u"x");
    EXPECT_THAT(d.items(IDC_COMMAND),
                ElementsAre(u"\\bin\\a.exe", u"\\xbin\\b.exe", u"Add New..."));
    EXPECT_EQ(d.view(IDC_COMMAND).sel_end, 2) << "the caret stays where the user typed";
    EXPECT_EQ(d.view(IDC_COMMAND).sel_start, 2);
    d.press(VK_END);
    d.press(VK_BACK);
    EXPECT_EQ(d.text(IDC_COMMAND), u"\\xbin\\b.ex");
  });
  (void)dialog.DoModal();
  EXPECT_THAT(Commands(dialog.m_head), ElementsAre(u"\\bin\\a.exe", u"\\xbin\\b.ex"));
}

// Catches: A's edits lost when B is chosen, or B shown with A's values.
TEST_F(EditorTest, SwitchingFromOneEntryToAnotherStoresTheFirstBeforeShowingTheSecond) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  Store(0x40, SCHED_WAKE, 9, 15, u"\\bin\\b.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.click(IDC_SUN);
    d.click(IDC_ENABLED);  // clears it
    d.click(IDC_COMMAND);
    d.press(VK_DOWN);
    EXPECT_EQ(dialog.m_head->m_days, 0x03);
    EXPECT_EQ(dialog.m_head->m_flags, 0);
    EXPECT_TRUE(Checked(d, IDC_SAT));
    EXPECT_FALSE(Checked(d, IDC_SUN));
    EXPECT_TRUE(Checked(d, IDC_WAKE));
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"9");
  });
  (void)dialog.DoModal();
  EXPECT_THAT(StoredArguments(), ElementsAre(Arguments(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe"),
                                             Arguments(0x40, SCHED_WAKE, 9, 15, u"\\bin\\b.exe")))
      << "nothing stored without Apply";
}

// Catches: Delete removing the wrong node, breaking the order, or writing the controls back.
TEST_F(EditorTest, DeleteRemovesOnlyTheCurrentEntryAndLeavesTheControls) {
  struct Row {
    const char* label;
    int index;
    std::vector<std::u16string> left;
  } rows[] = {
      {"the first", 0, {u"\\b", u"\\c"}},
      {"a middle one", 1, {u"\\a", u"\\c"}},
      {"the last", 2, {u"\\a", u"\\b"}},
  };
  Store(0x01, 0, 1, 0, u"\\a");
  Store(0x02, 0, 2, 0, u"\\b");
  Store(0x04, SCHED_ENABLED, 3, 0, u"\\c");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CMainDlg dialog;
    ScriptedScreen screen([&](DialogDriver& d) {
      for (int i = 0; i < row.index; ++i) d.press(VK_DOWN);
      const bool enabled = Checked(d, IDC_ENABLED);
      d.click(IDC_DELETE);
      EXPECT_EQ(dialog.m_current, nullptr);
      std::vector<std::u16string> items = row.left;
      items.emplace_back(u"Add New...");
      EXPECT_EQ(d.items(IDC_COMMAND), items);
      EXPECT_EQ(d.view(IDC_COMMAND).cur_sel, -1);
      EXPECT_EQ(d.text(IDC_COMMAND), u"");
      EXPECT_EQ(Checked(d, IDC_ENABLED), enabled) << "the controls keep the removed entry's values";
      EXPECT_EQ(d.text(IDC_HOUR_EDIT), std::u16string(1, static_cast<char16_t>(u'1' + row.index)));
      // With no current entry, Delete does nothing.
      d.click(IDC_DELETE);
      EXPECT_EQ(d.items(IDC_COMMAND), items);
    });
    (void)dialog.DoModal();
    EXPECT_EQ(Commands(dialog.m_head), row.left);
    ASSERT_NE(dialog.m_head, nullptr);
    EXPECT_EQ(dialog.m_head->m_prev, nullptr);
  }
}

// Catches: Delete with no entry touching the list (an empty store: nothing to remove).
TEST_F(EditorTest, DeleteWithoutACurrentEntryChangesNothing) {
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.click(IDC_DELETE);
    EXPECT_THAT(d.items(IDC_COMMAND), ElementsAre(u"Add New..."));
  });
  (void)dialog.DoModal();
  EXPECT_EQ(dialog.m_head, nullptr);
}

// Catches: Apply keeping old notifications, touching other applications', or storing an entry
// without weekday.
TEST_F(EditorTest, ApplyReplacesTheStoredScheduleWithTheListsEntriesThatHaveAWeekday) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  Store(0x04, 0, 8, 0, u"\\bin\\b.exe");
  Add(u"\\Windows\\other.exe", u"keep", OnDay(2, 9, 0));
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.press(VK_DOWN);
    d.press(VK_DOWN);  // "Add New...": an entry with no weekday
    d.type(u"\\bin\\new.exe");
    d.click(IDC_APPLY);
  });
  (void)dialog.DoModal();
  EXPECT_EQ(Commands(dialog.m_head).size(), 3u);
  EXPECT_THAT(StoredArguments(), ElementsAre(Arguments(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe"),
                                             Arguments(0x04, 0, 8, 0, u"\\bin\\b.exe")));
  std::size_t others = 0;
  for (const Stored& s : All()) others += s.application == u"\\Windows\\other.exe" ? 1 : 0;
  EXPECT_EQ(others, 1u);
}

// Catches: Apply with an empty list leaving the program's notifications in place.
TEST_F(EditorTest, ApplyWithAnEmptyListRemovesEveryNotificationOfTheProgram) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  Store(0x04, 0, 8, 0, u"\\bin\\b.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.click(IDC_DELETE);
    d.click(IDC_COMMAND);
    d.press(VK_DOWN);  // b
    d.click(IDC_DELETE);
    EXPECT_EQ(dialog.m_head, nullptr);
    d.click(IDC_APPLY);
  });
  (void)dialog.DoModal();
  EXPECT_THAT(StoredArguments(), IsEmpty());
}

// Catches: an empty command refused; an entry registered at a time other than its next run.
TEST_F(EditorTest, AnEntryWithAnEmptyCommandIsStoredAtItsNextOccurrence) {
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    d.press(VK_DOWN);  // "Add New..."
    d.click(IDC_TUE);
    TabTo(d, IDC_HOUR_EDIT);
    d.type(u"6");
    d.click(IDC_APPLY);
  });
  (void)dialog.DoModal();
  const std::vector<Stored> all = All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].arguments, Arguments(0x04, 0, 6, 0, u""));
  // Monday 07:30 now: Tuesday 06:00 is next.
  EXPECT_EQ(all[0].start.wDay, OnDay(1, 6, 0).wDay);
  EXPECT_EQ(all[0].start.wHour, 6);
}

}  // namespace
}  // namespace morrowset::test
