// The drop-down combo box against Win32's documented behaviour: what the program's messages
// return and do, and what each user action does and notifies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/ui/ModelFixture.h"

namespace morrowset::test {
namespace {

using platform::ui::kModAlt;
using platform::ui::kModShift;
using ::testing::IsEmpty;

using ComboBox = ModelHarness;

// Each row starts from a fresh combo holding "one" and "two" with nothing selected, runs its
// messages and compares the returned value. Selection, field text and item count are then read
// back through further messages, so a row pins the state left behind as well as the answer. The
// notice list must still be empty at the end, because a message sent by the program does not
// notify.
TEST(ComboBoxMessages, ReturnAndChangeAsDocumentedWithoutNotifying) {
  struct Row {
    const char* label;
    std::function<LRESULT(ComboBox&)> act;
    // The value of the last message in the row's action; in the ResetContent row that is the count
    // read afterwards, not the reset's own answer.
    LRESULT returns;
    int cur_sel;  // after the message
    const char16_t* text;
    int count;
  } rows[] = {
      {"AddString appends unsorted, returning the index",
       [](ComboBox& t) { return t.SendText(kCombo, CB_ADDSTRING, 0, u"a"); }, 2, -1, u"", 3},
      {"InsertString at -1 appends",
       [](ComboBox& t) { return t.SendText(kCombo, CB_INSERTSTRING, WPARAM(-1), u"z"); }, 2, -1,
       u"", 3},
      {"InsertString past the count fails",
       [](ComboBox& t) { return t.SendText(kCombo, CB_INSERTSTRING, 3, u"z"); }, CB_ERR, -1, u"",
       2},
      {"DeleteString returns the count left",
       [](ComboBox& t) { return t.Send(kCombo, CB_DELETESTRING, 0); }, 1, -1, u"", 1},
      // Index == count is past the end too.
      {"DeleteString at the count fails",
       [](ComboBox& t) { return t.Send(kCombo, CB_DELETESTRING, 2); }, CB_ERR, -1, u"", 2},
      {"SetCurSel selects and shows the item",
       [](ComboBox& t) { return t.Send(kCombo, CB_SETCURSEL, 1); }, 1, 1, u"two", 2},
      {"SetCurSel -1 clears selection and field",
       [](ComboBox& t) {
         // An item is selected first so that there is something to clear. CB_ERR is the expected
         // answer to an index of -1 even though the call does its work.
         t.Send(kCombo, CB_SETCURSEL, 1);
         return t.Send(kCombo, CB_SETCURSEL, WPARAM(-1));
       },
       CB_ERR, -1, u"", 2},
      {"SetCurSel past the end fails and clears the selection",
       [](ComboBox& t) {
         // With "one" selected beforehand, the expected -1 and empty text prove that the failing
         // call changes the combo: index 5 is refused, and the old selection goes too.
         t.Send(kCombo, CB_SETCURSEL, 0);
         return t.Send(kCombo, CB_SETCURSEL, 5);
       },
       CB_ERR, -1, u"", 2},
      {"ResetContent empties the list and the field",
       [](ComboBox& t) {
         // Selecting "one" fills the field, so the empty text expected afterwards can only come
         // from the reset.
         t.Send(kCombo, CB_SETCURSEL, 0);
         (void)t.Send(kCombo, CB_RESETCONTENT);
         return t.Send(kCombo, CB_GETCOUNT);
       },
       0, -1, u"", 0},
      {"setting the text never selects an item, not even a matching one",
       [](ComboBox& t) { return t.SendText(kCombo, WM_SETTEXT, 0, u"two"); }, TRUE, -1, u"two", 2},
      {"setting the text keeps the selected item",
       [](ComboBox& t) {
         // Selection and field text are separate state: index 0 stays current while the field
         // reads "other", which matches no item.
         t.Send(kCombo, CB_SETCURSEL, 0);
         return t.SendText(kCombo, WM_SETTEXT, 0, u"other");
       },
       TRUE, 0, u"other", 2},
      {"deleting the selected item leaves no selection but keeps the field",
       [](ComboBox& t) {
         // Removing index 1 leaves one item, hence the answer 1. The field still reads "two"
         // although no such item is left in the list.
         t.Send(kCombo, CB_SETCURSEL, 1);
         return t.Send(kCombo, CB_DELETESTRING, 1);
       },
       1, -1, u"two", 1},
      {"inserting before the selected item keeps it selected",
       [](ComboBox& t) {
         // The selection follows its item, not its index: "two" moves from 1 to 2 when "zero" goes
         // in at 0. The answer 0 is the index of the new item.
         t.Send(kCombo, CB_SETCURSEL, 1);
         return t.SendText(kCombo, CB_INSERTSTRING, 0, u"zero");
       },
       0, 2, u"two", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A new harness for each row keeps selection, text and notices from leaking into the next one.
    ComboBox t;
    t.Items({u"one", u"two"});
    EXPECT_EQ(row.act(t), row.returns);
    // Rows write "no selection" as -1, which is turned into the CB_ERR that CB_GETCURSEL answers.
    EXPECT_EQ(t.Send(kCombo, CB_GETCURSEL), row.cur_sel >= 0 ? row.cur_sel : CB_ERR);
    EXPECT_EQ(t.Text(kCombo), row.text);
    EXPECT_EQ(t.Send(kCombo, CB_GETCOUNT), row.count);
    EXPECT_THAT(t.m_notices, IsEmpty());
  }
}

// The rows share one combo, since each CB_SETEDITSEL replaces the selection of the row before.
// "command" has 7 characters, so 7 is the highest position a row can expect.
TEST(ComboBoxMessages, EditSelectionPacksStartAndEnd) {
  ComboBox t;
  t.SendText(kCombo, WM_SETTEXT, 0, u"command");
  struct Row {
    const char* label;
    // Signed, so that a row can write -1 for "to the end"; the expected positions below are plain
    // unsigned words.
    short start, end;
    WORD low, high;
  } rows[] = {
      {"the first four characters", 0, 4, 0, 4},
      {"an end of -1 selects to the end of the text", 2, -1, 2, 7},
      {"start and end equal: a caret and no selection", 3, 3, 3, 3},
      {"positions past the text stop at its end", 5, 40, 5, 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The cast turns -1 into 0xFFFF. The second row therefore sends 2 in the low word and 0xFFFF
    // in the high word, and reads back 2 and 7.
    EXPECT_EQ(t.Send(kCombo, CB_SETEDITSEL, 0, MAKELPARAM(WORD(row.start), WORD(row.end))), TRUE);
    // No row expects 99, so an output that the message left unwritten would fail the comparison.
    DWORD start = 99, end = 99;
    // The selection comes back twice, packed into the result and through the two pointers, and
    // both forms have to agree with the row.
    const auto packed = static_cast<DWORD>(t.Send(
        kCombo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)));
    EXPECT_EQ(LOWORD(packed), row.low);
    EXPECT_EQ(HIWORD(packed), row.high);
    EXPECT_EQ(start, row.low);
    EXPECT_EQ(end, row.high);
  }
  // A start of -1 removes the selection and leaves the caret where it was.
  t.Send(kCombo, CB_SETEDITSEL, 0, MAKELPARAM(1, 4));
  t.Send(kCombo, CB_SETEDITSEL, 0, MAKELPARAM(WORD(-1), 0));
  // The selection before ran from 1 to 4 with the caret at its end, so both halves read 4.
  EXPECT_EQ(t.Send(kCombo, CB_GETEDITSEL), LRESULT(MAKELONG(4, 4)));
  EXPECT_THAT(t.m_notices, IsEmpty());
}

// Each row sets up three items and a selection, focuses the combo and then plays one user action.
// Notices are compared as a whole list, so a missing, extra or reordered one fails. An action that
// picks an item sends CBN_SELENDOK before CBN_SELCHANGE, and an edit sends CBN_EDITUPDATE before
// CBN_EDITCHANGE.
TEST(ComboBoxInput, UserActionsChangeTheComboAndNotifyAsWin32Does) {
  struct Row {
    const char* label;
    int cur_sel;  // before the action
    std::function<void(ComboBox&)> act;
    std::vector<Notice> notices;
    int cur_sel_after;
    const char16_t* text;
    bool dropped;
  } rows[] = {
      {"typing edits the field and drops the selection",
       0,
       [](ComboBox& t) { t.Type(u"x"); },
       {{kCombo, CBN_EDITUPDATE}, {kCombo, CBN_EDITCHANGE}},
       -1,
       u"onex",
       false},
      {"Backspace is an edit too",
       0,
       [](ComboBox& t) { t.Press(VK_BACK); },
       {{kCombo, CBN_EDITUPDATE}, {kCombo, CBN_EDITCHANGE}},
       -1,
       u"on",
       false},
      {"caret keys change no text and notify nothing",
       0,
       [](ComboBox& t) {
         // The caret travels to the start, one to the right and back to the end; item 0 stays
         // selected throughout, unlike after an edit.
         t.Press(VK_HOME);
         t.Press(VK_RIGHT);
         t.Press(VK_END);
       },
       {},
       0,
       u"one",
       false},
      {"Down on the closed combo selects the next item",
       0,
       [](ComboBox& t) { t.Press(VK_DOWN); },
       {{kCombo, CBN_SELENDOK}, {kCombo, CBN_SELCHANGE}},
       1,
       u"two",
       false},
      {"Up selects the previous item",
       2,
       [](ComboBox& t) { t.Press(VK_UP); },
       {{kCombo, CBN_SELENDOK}, {kCombo, CBN_SELCHANGE}},
       1,
       u"two",
       false},
      {"Down with no selection selects the first item",
       -1,
       [](ComboBox& t) { t.Press(VK_DOWN); },
       {{kCombo, CBN_SELENDOK}, {kCombo, CBN_SELCHANGE}},
       0,
       u"one",
       false},
      {"Down on the last item does nothing",
       2,
       [](ComboBox& t) { t.Press(VK_DOWN); },
       {},
       2,
       u"three",
       false},
      {"Alt+Down opens the list and selects nothing yet",
       0,
       [](ComboBox& t) { t.Press(VK_DOWN, kModAlt); },
       {},
       0,
       u"one",
       true},
      {"F4 opens, Down moves in the list, Enter selects",
       0,
       [](ComboBox& t) {
         // The list opens with item 0 highlighted and two Downs move the highlight to 2. Only
         // Enter commits it, so there is one pair of notices, not one for each Down.
         t.Press(VK_F4);
         t.Press(VK_DOWN);
         t.Press(VK_DOWN);
         t.Press(VK_RETURN);
       },
       {{kCombo, CBN_SELENDOK}, {kCombo, CBN_SELCHANGE}},
       2,
       u"three",
       false},
      // Esc closes the list only: the dialog is not cancelled.
      {"Esc closes the open list without choosing",
       0,
       [](ComboBox& t) {
         // The highlight has moved to item 1 when Esc arrives, so the unchanged selection 0 and
         // text "one" show that moving in the list commits nothing.
         t.Press(VK_F4);
         t.Press(VK_DOWN);
         t.Press(VK_ESCAPE);
       },
       {},
       0,
       u"one",
       false},
      {"a click on an item of the open list selects it",
       0,
       [](ComboBox& t) {
         // The first click opens the list, which the second one needs. The last argument of the
         // ListItem click is the item's index, here 1 for "two".
         t.m_model.click(t.Index(kCombo), platform::ui::ClickPart::DropButton, 0);
         t.m_model.click(t.Index(kCombo), platform::ui::ClickPart::ListItem, 1);
       },
       {{kCombo, CBN_SELENDOK}, {kCombo, CBN_SELCHANGE}},
       1,
       u"two",
       false},
      {"a click outside closes the list without choosing",
       0,
       [](ComboBox& t) {
         t.m_model.click(t.Index(kCombo), platform::ui::ClickPart::DropButton, 0);
         // The index -1 stands for no control at all, as the click lands outside all of them.
         t.m_model.click(-1, platform::ui::ClickPart::Outside, 0);
       },
       {},
       0,
       u"one",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComboBox t;
    t.Items({u"one", u"two", u"three"});
    // For the row that starts at -1 this clears the selection. Neither this message nor taking the
    // focus adds a notice, as the rows that expect an empty list show.
    t.Send(kCombo, CB_SETCURSEL, WPARAM(row.cur_sel));
    // Focusing after the selection leaves the caret at the end with nothing selected: typing "x"
    // gives "onex", and Backspace gives "on".
    t.Focus(kCombo);
    row.act(t);
    EXPECT_EQ(t.m_notices, row.notices);
    EXPECT_EQ(t.Send(kCombo, CB_GETCURSEL), row.cur_sel_after >= 0 ? row.cur_sel_after : CB_ERR);
    EXPECT_EQ(t.Text(kCombo), row.text);
    EXPECT_EQ(t.C(kCombo).dropped, row.dropped);
  }
}

// After the user edits the field there is no selection; the program then puts the edited text
// back as the item where it stood, or rebuilds the list. Down and Up go on from that item.
TEST(ComboBoxInput, DownAndUpAfterAnEditMoveOnFromTheItemBeingEdited) {
  // A row picks an item, types over it, updates the list as the program would and then presses
  // keys. The combo has to remember the place of the edited item, because by then CB_GETCURSEL
  // reports no selection.
  struct Row {
    const char* label;
    int item;  // the item chosen and typed over; -1: typed into no item, the list then rebuilt
    const char16_t* typed;
    std::vector<UINT> keys;  // then pressed
    const char16_t* text;    // the field afterwards
    int cur_sel_after;
  } rows[] = {
      {"Down after editing the middle item selects the one after it",
       1,
       u"x",
       {VK_DOWN},
       u"three",
       2},
      {"Up after editing it selects the one before it", 1, u"x", {VK_UP}, u"one", 0},
      // A duplicate earlier in the list does not pull the keys to it.
      {"the edited item is followed by its place, not by its text", 2, u"one", {VK_UP}, u"two", 1},
      {"Down after editing the last item does nothing", 3, u"x", {VK_DOWN}, u"x", -1},
      {"the list opened after an edit highlights the item being edited",
       1,
       u"x",
       {VK_F4, VK_DOWN, VK_RETURN},
       u"three",
       2},
      {"typed with no item, then the list rebuilt with it: Down goes on from it",
       -1,
       u"two",
       {VK_DOWN},
       u"three",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ComboBox t;
    t.Items({u"one", u"two", u"three", u"Add New..."});
    // The focus comes before the selection, the reverse of the test above. An item chosen in the
    // focused combo is replaced by what is typed: "Add New..." becomes "x", not "Add New...x".
    t.Focus(kCombo);
    // Rows with -1 select nothing, so the field is empty and holds just the typed text.
    if (row.item >= 0) t.Send(kCombo, CB_SETCURSEL, WPARAM(row.item));
    t.Type(row.typed);
    // Read before the list changes, because CB_RESETCONTENT empties the field and the text is
    // needed for both the item and the field.
    const std::u16string text = t.Text(kCombo);
    // What the editor does for each keystroke: the item replaced where it stands, or the whole
    // list filled again; then the text put back.
    if (row.item >= 0) {
      // Deleting and inserting at the same index keeps the item's place and the count of 4. For
      // the last item, index 3 equals the count left after the deletion, so the insertion appends.
      t.Send(kCombo, CB_DELETESTRING, WPARAM(row.item));
      t.SendText(kCombo, CB_INSERTSTRING, WPARAM(row.item), text.c_str());
    } else {
      t.Send(kCombo, CB_RESETCONTENT);
      // The typed text goes in at index 1, so Down is expected to reach "three" at index 2.
      t.Items({u"one", text.c_str(), u"three", u"Add New..."});
    }
    // Setting the text selects no item, so the keys below cannot rely on a current selection. In
    // the duplicate row "one" stands at 0 and at 2: Up gives "two" at index 1, which it would not
    // if the text were looked up from the top.
    t.SendText(kCombo, WM_SETTEXT, 0, text.c_str());
    for (const UINT key : row.keys) t.Press(key);
    EXPECT_EQ(t.Text(kCombo), row.text);
    EXPECT_EQ(t.Send(kCombo, CB_GETCURSEL), row.cur_sel_after >= 0 ? row.cur_sel_after : CB_ERR);
    // Both ways of updating the list end with four items: one out and one in, or all four filled
    // in again.
    EXPECT_EQ(t.Send(kCombo, CB_GETCOUNT), 4) << "the edit replaced its item, and added none";
  }
}

TEST(ComboBoxInput, TypingTakesUpTo259CharactersAndScrollsToTheCaret) {
  ComboBox t;
  t.Focus(kCombo);
  // One character short of the limit, so that of the two typed next "x" is taken as the 259th and
  // "y" is refused.
  const std::u16string path(258, u'p');
  t.Type(path);
  EXPECT_GT(t.C(kCombo).scroll, 0) << "the caret at the end is in view";
  // The distance from the first visible character to the caret must fit into the visible width, or
  // the caret would lie beyond the right edge.
  EXPECT_LE(t.C(kCombo).caret - t.C(kCombo).scroll,
            platform::ui::field::visible_units(t.C(kCombo)));
  t.Type(u"xy");
  EXPECT_EQ(t.Text(kCombo), path + u"x") << "the 260th character is refused";
  t.Press(VK_HOME);
  EXPECT_EQ(t.C(kCombo).scroll, 0);
  // 258 characters and the "x" make 259 accepted ones, with two notices each: 518. The refused "y"
  // and the Home key add none.
  EXPECT_EQ(t.m_notices.size(), 2u * 259) << "one update and one change for each accepted unit";
}

TEST(ComboBoxInput, ShiftWithCaretKeysSelectsAndTypingReplacesTheSelection) {
  ComboBox t;
  t.SendText(kCombo, WM_SETTEXT, 0, u"abcdef");
  t.Focus(kCombo);
  // The caret starts at the end, position 6, and two steps left extend the selection to 4. The
  // packed result gives the lower position first, although the caret is at that end.
  t.Press(VK_LEFT, kModShift);
  t.Press(VK_LEFT, kModShift);
  EXPECT_EQ(t.Send(kCombo, CB_GETEDITSEL), LRESULT(MAKELONG(4, 6)));
  // The selected "ef" is removed and "X" takes its place, giving "abcdX".
  t.Type(u"X");
  EXPECT_EQ(t.Text(kCombo), u"abcdX");
  t.Press(VK_HOME);
  // Delete removes the character after the caret, here the "a", and the caret stays at 0.
  t.Press(VK_DELETE);
  EXPECT_EQ(t.Text(kCombo), u"bcdX");
  EXPECT_EQ(t.Send(kCombo, CB_GETEDITSEL), LRESULT(MAKELONG(0, 0)));
}

}  // namespace
}  // namespace morrowset::test
