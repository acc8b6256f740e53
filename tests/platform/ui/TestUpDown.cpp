// The up-down control with its buddy edit against Win32's documented behaviour.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "tests/platform/ui/ModelFixture.h"

namespace morrowset::test {
namespace {

using platform::ui::ClickPart;
using ::testing::IsEmpty;

// The hour spin wraps over 0-23; the minute spin stops at 0 and 59.
ModelHarness& Ranged(ModelHarness& t) {
  // UDM_SETRANGE takes the maximum in the low word and the minimum in the high word, so 23 comes
  // first.
  t.Send(kHourSpin, UDM_SETRANGE, 0, MAKELPARAM(23, 0));
  t.Send(kMinuteSpin, UDM_SETRANGE, 0, MAKELPARAM(59, 0));
  // Starts the tests with an empty list, so that what they find there comes from their own
  // actions.
  t.m_notices.clear();
  return t;
}

TEST(UpDown, TakesThePrecedingEditAsBuddyAndAlignsToIt) {
  ModelHarness t;
  EXPECT_EQ(t.C(kHourSpin).buddy, t.Index(kHour));
  // Right-aligned: the buddy narrows by the spin's width and the spin sits at its right edge.
  EXPECT_EQ(t.C(kHour).x, 7);
  // The edit is 21 wide and gives up the spin's 11, which leaves 10; the spin then starts at 7 +
  // 10.
  EXPECT_EQ(t.C(kHour).cx, 21 - 11);
  EXPECT_EQ(t.C(kHourSpin).x, 7 + 10);
  EXPECT_EQ(t.C(kHourSpin).y, 38);
  // Left-aligned: the spin at the buddy's left edge, the buddy moved right and narrowed.
  EXPECT_EQ(t.C(kMinuteSpin).x, 28);
  // Here the edit gives way on its left: the spin takes over its old position 28, and the edit
  // starts 11 further right with the same right edge as before.
  EXPECT_EQ(t.C(kMinute).x, 28 + 11);
  EXPECT_EQ(t.C(kMinute).cx, 21 - 11);
  EXPECT_EQ(t.C(kLoneSpin).buddy, -1) << "the control before it is no edit";
  EXPECT_EQ(t.Send(kHourSpin, UDM_GETBUDDY),
            reinterpret_cast<LRESULT>(t.m_model.handle(t.Index(kHour))));
}

// Each row checks the answer and the buddy's text together, since the spin shows its position by
// writing it into the edit. Notices must stay empty even though that edit changes.
TEST(UpDown, ProgramMessagesWriteAndReadTheBuddyWithoutNotifying) {
  struct Row {
    const char* label;
    std::function<LRESULT(ModelHarness&)> act;
    LRESULT returns;
    const char16_t* buddy_text;
  } rows[] = {
      {"SetPos writes the number without leading zeros and returns the previous position",
       [](ModelHarness& t) {
         // The first message sets a known position, 3, so that the second has a previous one to
         // return that is not the initial 0.
         t.Send(kHourSpin, UDM_SETPOS, 0, MAKELPARAM(3, 0));
         return t.Send(kHourSpin, UDM_SETPOS, 0, MAKELPARAM(7, 0));
       },
       3, u"7"},
      {"SetPos to the same value still writes an empty buddy",
       [](ModelHarness& t) { return t.Send(kHourSpin, UDM_SETPOS, 0, MAKELPARAM(0, 0)); }, 0, u"0"},
      {"SetPos beyond the range is clamped",
       [](ModelHarness& t) {
         // Reading the position back shows that 23 is stored as well as displayed, and not just
         // the text cut to the range.
         t.Send(kHourSpin, UDM_SETPOS, 0, MAKELPARAM(99, 0));
         return t.Send(kHourSpin, UDM_GETPOS);
       },
       LRESULT(MAKELONG(23, 0)), u"23"},
      {"GetPos re-reads what the buddy holds",
       [](ModelHarness& t) {
         // The text is set on the edit directly, without telling the spin, so 12 can only come
         // from reading the buddy when the position is asked for.
         t.SendText(kHour, WM_SETTEXT, 0, u"12");
         return t.Send(kHourSpin, UDM_GETPOS);
       },
       LRESULT(MAKELONG(12, 0)), u"12"},
      {"GetRange gives the maximum low and the minimum high",
       [](ModelHarness& t) { return t.Send(kHourSpin, UDM_GETRANGE); }, LRESULT(MAKELONG(23, 0)),
       u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    Ranged(t);
    EXPECT_EQ(row.act(t), row.returns);
    EXPECT_EQ(t.Text(kHour), row.buddy_text);
    EXPECT_THAT(t.m_notices, IsEmpty());
  }
}

TEST(UpDown, GetPosFlagsABuddyTextThatIsNoNumberInRange) {
  struct Row {
    const char* label;
    const char16_t* text;
  } rows[] = {
      {"empty", u""},
      {"beyond the maximum", u"99"},
      {"not a number", u"1a"},
      {"below the minimum", u"-1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    Ranged(t);
    t.SendText(kHour, WM_SETTEXT, 0, row.text);
    // A nonzero high word marks the position as unreliable; the low word is not checked. For "99"
    // this means a buddy text beyond the range is flagged, whereas UDM_SETPOS clamps the same
    // number.
    EXPECT_NE(HIWORD(static_cast<ULONG_PTR>(t.Send(kHourSpin, UDM_GETPOS))), 0);
  }
  ModelHarness t;
  EXPECT_NE(HIWORD(static_cast<ULONG_PTR>(t.Send(kLoneSpin, UDM_GETPOS))), 0) << "no buddy";
}

// The arrow keys go to the focused edit and the mouse click goes to the spin itself; both have to
// change the edit's text by one step and leave the focus in the edit.
TEST(UpDown, ArrowsStepTheBuddyWithTheFocusStayingInIt) {
  struct Row {
    const char* label;
    int edit;
    const char16_t* start;
    std::function<void(ModelHarness&)> act;
    const char16_t* text;
  } rows[] = {
      {"Up increments", kHour, u"7", [](ModelHarness& t) { t.Press(VK_UP); }, u"8"},
      {"Down decrements", kHour, u"7", [](ModelHarness& t) { t.Press(VK_DOWN); }, u"6"},
      {"Up past the maximum wraps to the minimum", kHour, u"23",
       [](ModelHarness& t) { t.Press(VK_UP); }, u"0"},
      {"Down past the minimum wraps to the maximum", kHour, u"0",
       [](ModelHarness& t) { t.Press(VK_DOWN); }, u"23"},
      {"without UDS_WRAP the position stops at the maximum", kMinute, u"59",
       [](ModelHarness& t) { t.Press(VK_UP); }, u"59"},
      {"a typed value is where the step starts", kHour, u"",
       [](ModelHarness& t) {
         // The field starts empty and the digits are typed by the user, so the step to 16 has to
         // start from the text and not from the position held before.
         t.Type(u"15");
         t.Press(VK_UP);
       },
       u"16"},
      {"a click on the upper arrow steps up", kMinute, u"30",
       [](ModelHarness& t) { t.m_model.click(t.Index(kMinuteSpin), ClickPart::Up, 0); }, u"31"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    Ranged(t);
    t.SendText(row.edit, WM_SETTEXT, 0, row.start);
    // Makes the spin read the starting text before the action. The result is ignored, because the
    // row with an empty field has no valid position yet.
    t.Send(row.edit == kHour ? kHourSpin : kMinuteSpin, UDM_GETPOS);
    t.Focus(row.edit);
    row.act(t);
    EXPECT_EQ(t.Text(row.edit), row.text);
    EXPECT_EQ(t.m_model.focus(), t.Index(row.edit)) << "the focus stays in the buddy";
  }
}

}  // namespace
}  // namespace morrowset::test
