// CMainDlg opened on stored entries: what it shows, and how the controls map to the entry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/editor/EditorFixture.h"

namespace morrowset::test {
namespace {

using ::testing::ElementsAre;

constexpr int kDayBoxes[] = {IDC_SUN, IDC_MON, IDC_TUE, IDC_WED, IDC_THU, IDC_FRI, IDC_SAT};

TEST_F(EditorTest, TheClassReportsItsName) {
  CMainDlg dialog;
  EXPECT_STREQ(dialog.GetRuntimeClass()->m_lpszClassName, "CMainDlg");
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CDialog)));
}

// Catches: an item or a selection made up for an empty store, controls touched without an entry.
TEST_F(EditorTest, AnEmptyStoreOpensWithOnlyAddNewAndNothingSelected) {
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    EXPECT_THAT(d.items(IDC_COMMAND), ElementsAre(u"Add New..."));
    EXPECT_EQ(d.view(IDC_COMMAND).cur_sel, -1);
    EXPECT_EQ(d.text(IDC_COMMAND), u"");
    for (const int box : kDayBoxes) EXPECT_FALSE(Checked(d, box));
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"") << "the controls keep their initial state";
    EXPECT_EQ(d.focused_id(), IDC_COMMAND);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_head, nullptr);
  EXPECT_EQ(dialog.m_current, nullptr);
}

// Catches: the wrong entry shown, a day or option bit mapped to the wrong box, leading zeros.
TEST_F(EditorTest, TheFirstStoredEntryIsSelectedAndShown) {
  Store(0x02 | 0x08, SCHED_ENABLED | SCHED_SUSPEND, 7, 5, u"\\bin\\first.exe");
  Store(0x7F, SCHED_WAKE, 22, 45, u"\\bin\\second.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    EXPECT_THAT(d.items(IDC_COMMAND),
                ElementsAre(u"\\bin\\first.exe", u"\\bin\\second.exe", u"Add New..."));
    EXPECT_EQ(d.view(IDC_COMMAND).cur_sel, 0);
    EXPECT_EQ(d.text(IDC_COMMAND), u"\\bin\\first.exe");
    const bool days[] = {false, true, false, true, false, false, false};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Checked(d, kDayBoxes[i]), days[i]) << "day " << i;
    EXPECT_TRUE(Checked(d, IDC_ENABLED));
    EXPECT_FALSE(Checked(d, IDC_WAKE));
    EXPECT_TRUE(Checked(d, IDC_SUSPEND));
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"7");
    EXPECT_EQ(d.text(IDC_MINUTE_EDIT), u"5");
  });
  (void)dialog.DoModal();
  EXPECT_EQ(dialog.m_current, dialog.m_head);
}

// Catches: marker bits shown as a box, or kept in the entry after the controls are stored.
TEST_F(EditorTest, MarkerBitsAreNotShownAndAreClearedWhenTheControlsAreStoredBack) {
  Store(0x01, SCHED_ENABLED, 6, 0, u"\\bin\\a.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    ASSERT_NE(dialog.m_head, nullptr);
    EXPECT_EQ(dialog.m_head->m_days, 0x81) << "decoded with the marker";
    EXPECT_TRUE(Checked(d, IDC_SUN));
    EXPECT_FALSE(Checked(d, IDC_SAT));
    d.click(IDC_APPLY);
    EXPECT_EQ(dialog.m_head->m_days, 0x01);
    EXPECT_EQ(dialog.m_head->m_flags, SCHED_ENABLED);
  });
  (void)dialog.DoModal();
  // The stored string is the same: the marker is written back whatever the entry holds.
  EXPECT_THAT(StoredArguments(),
              ElementsAre(Arguments(0x01, SCHED_ENABLED, 6, 0, u"\\bin\\a.exe")));
}

// Catches: an hour or minute out of range reaching ComputeNextRun, or a value wrapped in 8 bits.
TEST_F(EditorTest, AnHourOrMinuteTypedOutOfRangeIsStoredAsTheLastOne) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    TabTo(d, IDC_HOUR_EDIT);
    d.type(u"99");  // replaces the selected "7"
    TabTo(d, IDC_MINUTE_EDIT);
    d.type(u"300");
    d.click(IDC_APPLY);
    // Mended: the fields kept showing what was typed, not what was stored.
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"23");
    EXPECT_EQ(d.text(IDC_MINUTE_EDIT), u"59");
  });
  (void)dialog.DoModal();
  ASSERT_NE(dialog.m_head, nullptr);
  EXPECT_EQ(dialog.m_head->m_hour, 23);
  EXPECT_EQ(dialog.m_head->m_minute, 59);
  EXPECT_THAT(StoredArguments(),
              ElementsAre(Arguments(0x02, SCHED_ENABLED, 23, 59, u"\\bin\\a.exe")));
}

// Mended: an emptied field stayed empty while the entry kept, and Apply stored, its last value.
TEST_F(EditorTest, AnEmptiedTimeFieldShowsTheValueTheEntryKeeps) {
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    TabTo(d, IDC_HOUR_EDIT);
    d.press(VK_BACK);  // deletes the selected "7"
    ASSERT_EQ(d.text(IDC_HOUR_EDIT), u"");
    TabTo(d, IDC_MINUTE_EDIT);
    d.press(VK_BACK);
    d.click(IDC_APPLY);
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"7");
    EXPECT_EQ(d.text(IDC_MINUTE_EDIT), u"30");
  });
  (void)dialog.DoModal();
  EXPECT_THAT(StoredArguments(),
              ElementsAre(Arguments(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe")));
}

// Catches: the up-down's keys not reaching the entry, or the wrapped value lost.
TEST_F(EditorTest, TheTimeSetWithTheArrowKeysIsStored) {
  Store(0x02, SCHED_ENABLED, 23, 0, u"\\bin\\a.exe");
  CMainDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    TabTo(d, IDC_HOUR_EDIT);
    d.press(VK_UP);  // 23 wraps to 0
    EXPECT_EQ(d.text(IDC_HOUR_EDIT), u"0");
    TabTo(d, IDC_MINUTE_EDIT);
    d.press(VK_DOWN);  // 0 wraps to 59
    d.click(IDC_APPLY);
  });
  (void)dialog.DoModal();
  ASSERT_NE(dialog.m_head, nullptr);
  EXPECT_EQ(dialog.m_head->m_hour, 0);
  EXPECT_EQ(dialog.m_head->m_minute, 59);
  EXPECT_THAT(StoredArguments(),
              ElementsAre(Arguments(0x02, SCHED_ENABLED, 0, 59, u"\\bin\\a.exe")));
}

// Catches: OK or Cancel storing the edits, or the dialog ending any other way.
TEST_F(EditorTest, ClosingWithoutApplyStoresNothing) {
  struct Row {
    const char* label;
    void (*end)(DialogDriver&);
    INT_PTR result;
  } rows[] = {
      {"Enter", [](DialogDriver& d) { d.press(VK_RETURN); }, IDOK},
      {"Esc", [](DialogDriver& d) { d.press(VK_ESCAPE); }, IDCANCEL},
      {"the close button", [](DialogDriver& d) { d.close(); }, IDCANCEL},
  };
  Store(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\a.exe");
  const std::vector<std::u16string> before = StoredArguments();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CMainDlg dialog;
    ScriptedScreen screen([&](DialogDriver& d) {
      d.type(u"x");
      d.click(IDC_SAT);
      d.click(IDC_DELETE);
      d.click(IDC_COMMAND);  // Enter on the Delete button would press it
      row.end(d);
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    EXPECT_EQ(StoredArguments(), before);
  }
}

}  // namespace
}  // namespace morrowset::test
