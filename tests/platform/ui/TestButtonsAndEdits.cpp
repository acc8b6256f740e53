// The automatic check box, the push button and the digits-only edit against Win32's documented
// behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/ui/ModelFixture.h"

namespace morrowset::test {
namespace {

using platform::ui::ClickPart;
using platform::ui::kModShift;
using ::testing::IsEmpty;

// BM_SETCHECK is the program's own change, so the notice list must still be empty after all the
// calls. Only user actions and BM_CLICK report BN_CLICKED.
TEST(CheckBox, ProgramSetsAndReadsTheCheckWithoutNotifying) {
  ModelHarness t;
  EXPECT_EQ(t.Send(kCheck, BM_GETCHECK), LRESULT(BST_UNCHECKED)) << "created clear";
  EXPECT_EQ(t.Send(kCheck, BM_SETCHECK, BST_CHECKED), 0) << "BM_SETCHECK always returns 0";
  EXPECT_EQ(t.Send(kCheck, BM_GETCHECK), LRESULT(BST_CHECKED));
  EXPECT_EQ(t.Send(kCheck, BM_SETCHECK, BST_UNCHECKED), 0);
  EXPECT_EQ(t.Send(kCheck, BM_GETCHECK), LRESULT(BST_UNCHECKED));
  // A push button has no check state.
  EXPECT_EQ(t.Send(kButton, BM_SETCHECK, BST_CHECKED), 0);
  // Setting the check on a push button is accepted and ignored: the call returns 0 and the state
  // still reads 0.
  EXPECT_EQ(t.Send(kButton, BM_GETCHECK), 0);
  EXPECT_THAT(t.m_notices, IsEmpty());
}

TEST(Buttons, UserActionsToggleAndNotify) {
  // Notices are compared as a complete list in order, so an extra or repeated notification fails a
  // row just as a missing one does.
  struct Row {
    const char* label;
    int focus;
    std::function<void(ModelHarness&)> act;
    std::vector<Notice> notices;
    int checked;  // the check box's state afterwards
  } rows[] = {
      {"Space toggles the check box on release",
       kCheck,
       [](ModelHarness& t) { t.Press(VK_SPACE); },
       {{kCheck, BN_CLICKED}},
       1},
      {"Space held down has not toggled yet",
       kCheck,
       [](ModelHarness& t) { t.m_model.key(VK_SPACE, 0, true); },
       {},
       0},
      {"a click toggles and takes the focus",
       kButton,
       [](ModelHarness& t) { t.m_model.click(t.Index(kCheck), ClickPart::Body, 0); },
       {{kCheck, BN_CLICKED}},
       1},
      {"two presses toggle back",
       kCheck,
       [](ModelHarness& t) {
         // Each press is a key down and a key up, and the toggle happens on the up, so two presses
         // give two notices and end where they began.
         t.Press(VK_SPACE);
         t.Press(VK_SPACE);
       },
       {{kCheck, BN_CLICKED}, {kCheck, BN_CLICKED}},
       0},
      {"a disabled box neither toggles nor notifies",
       kCheck,
       [](ModelHarness& t) { t.m_model.click(t.Index(kDisabled), ClickPart::Body, 0); },
       {},
       0},
      {"Space presses the push button",
       kButton,
       [](ModelHarness& t) { t.Press(VK_SPACE); },
       {{kButton, BN_CLICKED}},
       0},
      // Not IDOK: the focused push button takes Enter.
      {"Enter presses the focused push button",
       kButton,
       [](ModelHarness& t) { t.Press(VK_RETURN); },
       {{kButton, BN_CLICKED}},
       0},
      {"Enter on a check box is the dialog's OK",
       kCheck,
       [](ModelHarness& t) { t.Press(VK_RETURN); },
       {{IDOK, BN_CLICKED}},
       0},
      // As Win32 documents for a check box's WM_CHAR.
      {"+ checks the box",
       kCheck,
       [](ModelHarness& t) { t.Type(u"+"); },
       {{kCheck, BN_CLICKED}},
       1},
      {"= checks it too, and a second = changes nothing",
       kCheck,
       [](ModelHarness& t) { t.Type(u"=="); },
       {{kCheck, BN_CLICKED}},
       1},
      {"- clears a checked box",
       kCheck,
       [](ModelHarness& t) {
         // Set by message, which sends no notice, so the single BN_CLICKED expected here can come
         // only from the minus key.
         t.Send(kCheck, BM_SETCHECK, BST_CHECKED);
         t.Type(u"-");
       },
       {{kCheck, BN_CLICKED}},
       0},
      {"- on a clear box changes nothing", kCheck, [](ModelHarness& t) { t.Type(u"-"); }, {}, 0},
      {"+ on a push button checks nothing", kButton, [](ModelHarness& t) { t.Type(u"+"); }, {}, 0},
      {"BM_CLICK stands for a click and notifies",
       kButton,
       [](ModelHarness& t) { t.Send(kCheck, BM_CLICK); },
       {{kCheck, BN_CLICKED}},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    // Focus clears the notices it causes, so what is compared below comes from the action alone.
    t.Focus(row.focus);
    row.act(t);
    EXPECT_EQ(t.m_notices, row.notices);
    // The check box is read in every row, also where the action is aimed at another control, to
    // catch a toggle of the wrong one.
    EXPECT_EQ(t.Send(kCheck, BM_GETCHECK), row.checked);
  }
}

// The digit filter applies to typed characters only. In the last row WM_SETTEXT stores "a-1" as it
// is, puts the caret back at 0 and counts as no change.
TEST(NumberEdit, TypingTakesDigitsOnlyAndCaretKeysEdit) {
  struct Row {
    const char* label;
    const char16_t* start;
    std::function<void(ModelHarness&)> act;
    const char16_t* text;
    // Both are equal when nothing is selected, and then give the caret position.
    WORD sel_low, sel_high;
    std::size_t changes;  // EN_CHANGE notifications
  } rows[] = {
      {"non-digits are refused as typed", u"", [](ModelHarness& t) { t.Type(u"1a-2 :"); }, u"12", 2,
       2, 2},
      {"Home then a digit inserts at the start", u"34",
       [](ModelHarness& t) {
         // Focus leaves the caret at the end, so Home is what moves it to 0. The digit goes in
         // before "34" and the caret ends after it, at 1.
         t.Press(VK_HOME);
         t.Type(u"1");
       },
       u"134", 1, 1, 1},
      {"Backspace removes before the caret", u"345", [](ModelHarness& t) { t.Press(VK_BACK); },
       u"34", 2, 2, 1},
      {"Delete at the end removes nothing", u"345", [](ModelHarness& t) { t.Press(VK_DELETE); },
       u"345", 3, 3, 0},
      {"Left then Delete removes after the caret", u"345",
       [](ModelHarness& t) {
         // The caret goes from 3 to 2, and Delete takes the "5" that now follows it. The caret
         // stays at 2.
         t.Press(VK_LEFT);
         t.Press(VK_DELETE);
       },
       u"34", 2, 2, 1},
      {"Shift+Home selects to the start", u"345",
       [](ModelHarness& t) {
         // Left puts the caret at 2, which becomes the fixed end of the selection while Shift+Home
         // moves the other end to 0. The result reads 0 to 2, lower end first, although it was
         // made backwards.
         t.Press(VK_LEFT);
         t.Press(VK_HOME, kModShift);
       },
       u"345", 0, 2, 0},
      {"the program may still set any text", u"",
       [](ModelHarness& t) { t.SendText(kHour, WM_SETTEXT, 0, u"a-1"); }, u"a-1", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    // The text must be set before Focus, which clicks at the end of the field and so places the
    // caret behind the last digit. Focus also clears the notices, which keeps the set-up out of
    // the change count.
    t.SendText(kHour, WM_SETTEXT, 0, row.start);
    t.Focus(kHour);
    row.act(t);
    EXPECT_EQ(t.Text(kHour), row.text);
    // EM_GETSEL packs the start into the low word and the end into the high word, so one
    // comparison covers both.
    EXPECT_EQ(t.Send(kHour, EM_GETSEL), LRESULT(MAKELONG(row.sel_low, row.sel_high)));
    std::size_t changes = 0;
    // Other notices are left out of the count. Typing "1a-2 :" sends six characters, but only the
    // two accepted digits change the text, so the count is 2.
    for (const Notice& n : t.m_notices) changes += n.code == EN_CHANGE ? 1 : 0;
    EXPECT_EQ(changes, row.changes);
  }
}

}  // namespace
}  // namespace morrowset::test
