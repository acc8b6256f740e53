// The dialog manager's part of the model: the initial focus, Tab order, Enter, Esc and Close.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/platform/ui/ModelFixture.h"

namespace morrowset::test {
namespace {

using platform::ui::kModShift;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Presses Tab one step at a time and records the control focused after each press. The walk starts
// from the current focus and leaves it moved, so a second call goes on where the first one
// stopped.
std::vector<int> TabWalk(ModelHarness& t, int presses, UINT modifiers) {
  std::vector<int> ids;
  for (int i = 0; i < presses; ++i) {
    t.Press(VK_TAB, modifiers);
    ids.push_back(t.m_model.control(t.m_model.focus()).id);
  }
  return ids;
}

TEST(DialogManager, TheFirstTabStopTakesTheFocusWithItsTextSelected) {
  ModelHarness t;
  t.SendText(kCombo, WM_SETTEXT, 0, u"command");
  t.m_model.focus_first();
  EXPECT_EQ(t.m_model.focus(), t.Index(kCombo));
  EXPECT_EQ(t.Send(kCombo, CB_GETEDITSEL), LRESULT(MAKELONG(0, 7)));
}

TEST(DialogManager, TabVisitsVisibleEnabledTabStopsInTemplateOrderAndWraps) {
  ModelHarness t;
  t.m_model.focus_first();
  // Skipped: the label, both up-downs, the disabled and the hidden box.
  EXPECT_THAT(TabWalk(t, 5, 0), ElementsAre(kCheck, kHour, kMinute, kButton, kCombo));
  // The first walk wrapped round to the combo, so going backwards from there wraps to the button
  // first.
  EXPECT_THAT(TabWalk(t, 3, kModShift), ElementsAre(kButton, kMinute, kHour));
  EXPECT_THAT(t.m_notices, IsEmpty());
}

TEST(DialogManager, FocusByTabSelectsTheWholeFieldButAClickPlacesTheCaret) {
  ModelHarness t;
  t.SendText(kHour, WM_SETTEXT, 0, u"12");
  t.m_model.focus_first();
  t.Press(VK_TAB);
  // From the combo the first Tab reaches the check box and the second the hour field.
  t.Press(VK_TAB);
  EXPECT_EQ(t.m_model.focus(), t.Index(kHour));
  EXPECT_EQ(t.Send(kHour, EM_GETSEL), LRESULT(MAKELONG(0, 2)));
  // The last argument is the caret position in the field; 1 lies between the two digits, and the
  // selection from 0 to 2 collapses to it.
  t.m_model.click(t.Index(kHour), platform::ui::ClickPart::Body, 1);
  EXPECT_EQ(t.Send(kHour, EM_GETSEL), LRESULT(MAKELONG(1, 1)));
}

TEST(DialogManager, EnterIsOkEscapeAndCloseAreCancel) {
  struct Row {
    const char* label;
    void (*act)(ModelHarness&);
    int command;
  } rows[] = {
      {"Enter", [](ModelHarness& t) { t.Press(VK_RETURN); }, IDOK},
      {"Esc", [](ModelHarness& t) { t.Press(VK_ESCAPE); }, IDCANCEL},
      {"the window's close button", [](ModelHarness& t) { t.m_model.close(); }, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    t.Focus(kHour);
    row.act(t);
    // The command arrives as a notice with the command's ID and the code BN_CLICKED, as if a
    // button with that ID had been pressed. The exact match also rules out a second notice.
    EXPECT_THAT(t.m_notices, ElementsAre(Notice{row.command, BN_CLICKED}));
  }
}

TEST(DialogManager, AnEndedDialogTakesNoMoreInput) {
  ModelHarness t;
  t.Focus(kHour);
  // Each input below would leave a trace in a running dialog: a digit in the field, a moved focus
  // and an IDCANCEL notice.
  t.m_model.end(IDOK);
  t.Type(u"5");
  t.Press(VK_TAB);
  t.m_model.close();
  EXPECT_EQ(t.Text(kHour), u"");
  EXPECT_EQ(t.m_model.focus(), t.Index(kHour));
  EXPECT_THAT(t.m_notices, IsEmpty());
}

}  // namespace
}  // namespace morrowset::test
