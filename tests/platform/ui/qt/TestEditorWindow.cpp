// The editor's dialog 103 and CMainDlg in a real Qt window (off screen), driven by Qt key and
// mouse events sent to its widgets, checked against the widgets, the list and the database.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "afxwin.h"
#include "editor/MainDlg.h"
#include "platform/ui/DialogHost.h"
#include "res/resource.h"
#include "tests/platform/ui/qt/EditorWindowFixture.h"

namespace {

using morrowset::test::focused_id;
using morrowset::test::item;
// Plays a user's keys and clicks into the editor's dialog and checks that widgets, entry list and
// stored jobs agree. A test may first seed the database with Store, then builds a CMainDlg and
// calls Run, which returns once the dialog has ended. The lambda given to Run works on the live
// window from inside DoModal, so checks in it see the dialog's state at that moment, while checks
// after Run see what was finally stored. An ASSERT that fails in the lambda leaves only the
// lambda, and the fixture then closes the window.
class EditorWindow : public morrowset::test::EditorWindowTest {};

TEST_F(EditorWindow, IsDialog103WithItsCaptionIconAndSize) {
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    EXPECT_EQ(window->windowTitle(), "Morrowset");
    EXPECT_FALSE(window->windowIcon().isNull()) << "icon group 101 from beside the module";
    const QFontMetrics metrics(window->font());
    // Works out the horizontal dialog base unit, the average letter width rounded to the nearest
    // pixel. Dividing the width of 52 letters by 26 gives twice the average, so adding 1 and
    // halving rounds it: 364 pixels give 14, then 15 / 2 = 7.
    const int base_x = (metrics.horizontalAdvance(QStringLiteral(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                            26 +
                        1) /
                       2;
    // Dialog units become pixels as quarters of the base width and eighths of the font height,
    // with half the divisor added to round. A base width of 7 gives (1127 + 2) / 4 = 282 pixels,
    // and a font height of 13 gives (1118 + 4) / 8 = 140.
    EXPECT_EQ(window->width(), (161 * base_x + 2) / 4);
    EXPECT_EQ(window->height(), (86 * metrics.height() + 4) / 8);
    EXPECT_EQ(item<QPushButton>(window, IDC_APPLY)->text(), "Apply");
    EXPECT_EQ(item<QCheckBox>(window, IDC_WAKE)->text(), "Force device to wakeup ");
    EXPECT_EQ(item<QComboBox>(window, IDC_COMMAND)->count(), 1) << "only \"Add New...\"";
  });
}

TEST_F(EditorWindow, TabWalksTheTemplateOrderWithTuesdayLate) {
  CMainDlg dialog(nullptr);
  std::vector<int> order;
  EXPECT_EQ(Run(dialog,
                [&](QWidget* window) {
                  // Records the starting focus before any Tab, so 15 Tabs give 16 entries: the 15
                  // stops and the first one again.
                  order.push_back(focused_id(window));
                  for (int i = 0; i < 15; ++i) {
                    QTest::keyClick(window, Qt::Key_Tab);
                    order.push_back(focused_id(window));
                  }
                }),
            IDCANCEL);
  // Statics and up-downs are skipped; after the last stop the first comes again.
  const std::vector<int> expected = {IDC_COMMAND, IDC_ENABLED, IDC_HOUR_EDIT, IDC_MINUTE_EDIT,
                                     IDC_SUN,     IDC_MON,     IDC_WED,       IDC_THU,
                                     IDC_FRI,     IDC_SAT,     IDC_WAKE,      IDC_APPLY,
                                     IDC_DELETE,  IDC_TUE,     IDC_SUSPEND,   IDC_COMMAND};
  EXPECT_EQ(order, expected);
}

// A keyboard user on an empty store: types a command, sets options, days and time, applies.
TEST_F(EditorWindow, AKeyboardUserAddsAnEntryAndAppliesIt) {
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    QTest::keyClicks(window, "\\bin\\backup");
    QLineEdit* field = item<QComboBox>(window, IDC_COMMAND)->lineEdit();
    EXPECT_EQ(field->text(), "\\bin\\backup");
    // The command is 11 characters long, so 11 is the position after its last one. It would be
    // wrong if rebuilding the list item had moved the caret.
    EXPECT_EQ(field->cursorPosition(), 11) << "the caret stays at the end as the item is rebuilt";
    // Typing alone has created the entry in memory, with no visit to "Add New..." first. The check
    // comes before the pointer is used.
    ASSERT_NE(dialog.m_head, nullptr);
    EXPECT_EQ(std::u16string(dialog.m_head->m_command), u"\\bin\\backup");

    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(item<QCheckBox>(window, IDC_ENABLED)->isChecked());
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClicks(window, "7");
    // Digits only: the letter is refused, and the field shows what the model kept.
    QTest::keyClicks(window, "x");
    EXPECT_EQ(item<QLineEdit>(window, IDC_HOUR_EDIT)->text(), "7");
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClicks(window, "30");
    for (int i = 0; i < 2; ++i) QTest::keyClick(window, Qt::Key_Tab);  // Sun, Mon
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(item<QCheckBox>(window, IDC_MON)->isChecked());
    EXPECT_FALSE(item<QCheckBox>(window, IDC_SUN)->isChecked());
    for (int i = 0; i < 6; ++i) QTest::keyClick(window, Qt::Key_Tab);  // Wed ... Wake, Apply
    ASSERT_EQ(focused_id(window), IDC_APPLY);
    // Everything so far has changed only the dialog's own list, which the database must not show
    // yet.
    EXPECT_TRUE(StoredArguments().empty()) << "nothing is stored before Apply";
    QTest::keyClick(window, Qt::Key_Space);
  });
  // Each argument traces back to a key above: 0x02 is the Monday box, SCHED_ENABLED the Enabled
  // box, and 7 and 30 the typed time. The refused "x" leaves no trace.
  EXPECT_EQ(StoredArguments(),
            std::vector<std::u16string>{Arguments(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\backup")});
}

TEST_F(EditorWindow, UpDownArrowsStepAndWrapByKeyAndByMouse) {
  // Both fields start at their highest value, so a single step up has to wrap.
  Store(0x02, SCHED_ENABLED, 23, 59, u"\\bin\\late");
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    auto* hour = item<QLineEdit>(window, IDC_HOUR_EDIT);
    auto* minute = item<QLineEdit>(window, IDC_MINUTE_EDIT);
    EXPECT_EQ(hour->text(), "23");
    EXPECT_EQ(minute->text(), "59");
    // Two Tabs go from the command past the Enabled box to the hour.
    QTest::keyClick(window, Qt::Key_Tab);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(focused_id(window), IDC_HOUR_EDIT);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(hour->text(), "0") << "up from the top wraps to the bottom";
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(hour->text(), "23");
    EXPECT_EQ(focused_id(window), IDC_HOUR_EDIT) << "the focus stays in the buddy";

    QWidget* spin = item(window, IDC_MINUTE_SPIN);
    ASSERT_NE(spin, nullptr);
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    // The buttons are told apart by their arrows, so the order in which Qt lists the children does
    // not matter.
    for (QToolButton* b : spin->findChildren<QToolButton*>()) {
      (b->arrowType() == Qt::UpArrow ? up : down) = b;
    }
    ASSERT_TRUE(up != nullptr && down != nullptr);
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(minute->text(), "0");
    EXPECT_EQ(focused_id(window), IDC_MINUTE_EDIT) << "a click on the arrows focuses the buddy";
    // Two steps down from 0 go to 59 and then 58, which covers the wrap in this direction too.
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(minute->text(), "58");
    QTest::mouseClick(item(window, IDC_APPLY), Qt::LeftButton);
  });
  // The hour is still 23 although the minute wrapped past 59 and back, so the minute's wrap does
  // not carry into the hour.
  EXPECT_EQ(StoredArguments(),
            std::vector<std::u16string>{Arguments(0x02, SCHED_ENABLED, 23, 58, u"\\bin\\late")});
}

// Mouse clicks on the check boxes and the list; switching entries stores the one left.
TEST_F(EditorWindow, ClicksToggleBoxesAndChooseFromTheList) {
  Store(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a");
  Store(0x40, SCHED_WAKE, 9, 15, u"\\bin\\b");
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    auto* combo = item<QComboBox>(window, IDC_COMMAND);
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\a");
    // Two stored entries and "Add New..." at the end.
    EXPECT_EQ(combo->count(), 3);
    QTest::mouseClick(item(window, IDC_SUN), Qt::LeftButton);
    EXPECT_TRUE(item<QCheckBox>(window, IDC_SUN)->isChecked());
    EXPECT_EQ(focused_id(window), IDC_SUN);

    // Aims 4 pixels inside the right edge, where the drop button is; a click in the middle would
    // land in the text field.
    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier,
                      QPoint(combo->width() - 4, combo->height() / 2));
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible()) << "the drop button opens the list";
    // An item view takes its mouse events on the viewport, and visualRect is in the viewport's
    // coordinates. Row 1 is the second entry.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\b");
    // The boxes now show the second entry, whose days are 0x40, Saturday, so the Sunday just
    // ticked for the first one must be gone.
    EXPECT_TRUE(item<QCheckBox>(window, IDC_SAT)->isChecked());
    EXPECT_FALSE(item<QCheckBox>(window, IDC_SUN)->isChecked());
    EXPECT_TRUE(item<QCheckBox>(window, IDC_WAKE)->isChecked());
    EXPECT_EQ(item<QLineEdit>(window, IDC_HOUR_EDIT)->text(), "9");
    ASSERT_NE(dialog.m_head, nullptr);
    // Monday 0x02 was stored and the click added Sunday 0x01, which makes 0x03. The database still
    // has 0x02 for this entry, as checked after Run.
    EXPECT_EQ(dialog.m_head->m_days, 0x03) << "leaving A stored its controls into it";
  });
  EXPECT_EQ(StoredArguments().size(), 2u) << "closing without Apply stores nothing";
  EXPECT_EQ(StoredArguments()[0], Arguments(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a"));
}

// The open list follows the model's highlighted item, and closes as the model closes it.
TEST_F(EditorWindow, TheListOpensMovesAndChoosesByKeyboard) {
  Store(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a");
  Store(0x40, SCHED_WAKE, 9, 15, u"\\bin\\b");
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    auto* combo = item<QComboBox>(window, IDC_COMMAND);
    QAbstractItemView* list = combo->view();
    QTest::keyClick(window, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(list->isVisible());
    // The list opens on the entry already chosen, so one Down reaches row 1.
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\a") << "moving in the list selects nothing yet";
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\b");
    EXPECT_EQ(item<QLineEdit>(window, IDC_HOUR_EDIT)->text(), "9");
    // Down on the closed box selects "Add New...": a new, empty entry.
    QTest::keyClick(window, Qt::Key_Down);
    // The new entry joins the two stored ones and "Add New...", which takes the count from 3 to 4.
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->lineEdit()->text(), "");
    EXPECT_EQ(item<QLineEdit>(window, IDC_HOUR_EDIT)->text(), "0");
    EXPECT_FALSE(item<QCheckBox>(window, IDC_SAT)->isChecked());
  });
}

TEST_F(EditorWindow, TheCloseButtonCancelsWithoutStoring) {
  Store(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a");
  CMainDlg dialog(nullptr);
  EXPECT_EQ(Run(dialog,
                [&](QWidget* window) {
                  // Clears the stored Monday, so the dialog differs from the database and a
                  // wrongly stored change would show in the last check.
                  QTest::mouseClick(item(window, IDC_MON), Qt::LeftButton);
                  // Ends the dialog from inside the script. The fixture then finds no visible
                  // editor window and sends no Escape, so IDCANCEL here comes from the close
                  // itself.
                  window->close();
                }),
            IDCANCEL);
  EXPECT_EQ(StoredArguments(),
            std::vector<std::u16string>{Arguments(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a")});
}

}  // namespace
