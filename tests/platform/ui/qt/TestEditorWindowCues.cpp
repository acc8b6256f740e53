// What a person sees and reaches in the editor's Qt window (off screen, each Qt style): the focus
// drawn on every control that takes it, the up-down's press and auto-repeat, Down after an edit,
// the check box keys, and the names a screen reader says.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "afxwin.h"
#include "editor/MainDlg.h"
#include "platform/ui/DialogHost.h"
#include "platform/ui/ScreenRenderer.h"
#include "res/resource.h"
#include "tests/platform/ui/qt/EditorWindowFixture.h"

namespace {

using morrowset::test::focused_id;
using morrowset::test::item;
class EditorWindowCues : public morrowset::test::EditorWindowTest {};

// The window as it is drawn now, and a control's part of such a picture.
QImage picture(QWidget* window) { return window->grab().toImage(); }
QImage part(const QImage& whole, QWidget* window, QWidget* control) {
  const qreal scale = whole.devicePixelRatio();
  const QRect r(control->mapTo(window, QPoint(0, 0)), control->size());
  return whole.copy(QRect((r.topLeft() * scale), r.size() * scale));
}

// The style the application draws with while it lives, and the one before it afterwards.
class StyleGuard {
 public:
  explicit StyleGuard(const QString& name) : m_before(QApplication::style()->name()) {
    QApplication::setStyle(name);
  }
  ~StyleGuard() { QApplication::setStyle(m_before); }
  StyleGuard(const StyleGuard&) = delete;
  StyleGuard& operator=(const StyleGuard&) = delete;

 private:
  QString m_before;
};

// Every Tab from the command field round to it again: in every style the control the focus left
// and the one it reached each look different afterwards, so Tab can be followed by sight.
TEST_F(EditorWindowCues, EveryTabShowsTheFocusMoveInEveryStyle) {
  Store(0x3E, SCHED_ENABLED | SCHED_WAKE, 7, 30, u"/usr/bin/backup");
  std::string why;
  ASSERT_NE(platform::ui::screen_renderer(&why), nullptr) << why;  // Qt runs from here on
  const QStringList styles = QStyleFactory::keys();
  ASSERT_FALSE(styles.isEmpty());
  for (const QString& style : styles) {
    SCOPED_TRACE(style.toStdString());
    const StyleGuard guard(style);
    CMainDlg dialog(nullptr);
    Run(dialog, [&](QWidget* window) {
      for (int step = 0; step < 15; ++step) {
        const int from = focused_id(window);
        const QImage before = picture(window);
        QTest::keyClick(window, Qt::Key_Tab);
        const int to = focused_id(window);
        const QImage after = picture(window);
        SCOPED_TRACE(testing::Message() << "Tab from " << from << " to " << to);
        ASSERT_NE(from, to);
        EXPECT_NE(part(before, window, item(window, from)), part(after, window, item(window, from)))
            << "the control left shows no change";
        EXPECT_NE(part(before, window, item(window, to)), part(after, window, item(window, to)))
            << "the control reached shows no focus";
      }
    });
  }
}

// Typed into the second entry, Down goes on to the third, not back to the first.
TEST_F(EditorWindowCues, DownAfterTypingMovesOnFromTheEntryBeingEdited) {
  Store(0x02, SCHED_ENABLED, 7, 0, u"\\bin\\a");
  Store(0x04, SCHED_ENABLED, 8, 0, u"\\bin\\b");
  Store(0x08, SCHED_ENABLED, 9, 0, u"\\bin\\c");
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    auto* combo = item<QComboBox>(window, IDC_COMMAND);
    QTest::keyClick(window, Qt::Key_Down);
    ASSERT_EQ(combo->lineEdit()->text(), "\\bin\\b");
    QTest::keyClick(window, Qt::Key_End);
    QTest::keyClicks(window, "2");
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\c");
    EXPECT_EQ(item<QLineEdit>(window, IDC_HOUR_EDIT)->text(), "9");
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\b2");
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(combo->lineEdit()->text(), "\\bin\\a");
  });
  EXPECT_EQ(Commands(dialog.m_head),
            (std::vector<std::u16string>{u"\\bin\\a", u"\\bin\\b2", u"\\bin\\c"}));
}

TEST_F(EditorWindowCues, PlusEqualsAndMinusSetAndClearACheckBox) {
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(focused_id(window), IDC_ENABLED);
    auto* box = item<QCheckBox>(window, IDC_ENABLED);
    QTest::keyClicks(window, "+");
    EXPECT_TRUE(box->isChecked());
    QTest::keyClicks(window, "-");
    EXPECT_FALSE(box->isChecked());
    QTest::keyClicks(window, "=");
    EXPECT_TRUE(box->isChecked());
  });
}

// Win32's up-down steps when the button goes down and repeats while it is held.
TEST_F(EditorWindowCues, TheUpDownStepsOnPressAndRepeatsWhileHeld) {
  Store(0x02, SCHED_ENABLED, 7, 10, u"\\bin\\a");
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    auto* minute = item<QLineEdit>(window, IDC_MINUTE_EDIT);
    QToolButton* up = nullptr;
    for (QToolButton* b : item(window, IDC_MINUTE_SPIN)->findChildren<QToolButton*>()) {
      if (b->arrowType() == Qt::UpArrow) up = b;
    }
    ASSERT_NE(up, nullptr);
    QTest::mousePress(up, Qt::LeftButton);
    EXPECT_EQ(minute->text(), "11") << "the step comes with the press";
    QTest::qWait(1200);
    const int held = minute->text().toInt();
    EXPECT_GE(held, 13) << "holding the button repeats the step";
    QTest::mouseRelease(up, Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_EQ(minute->text().toInt(), held) << "the release ends the repeat";
    EXPECT_EQ(focused_id(window), IDC_MINUTE_EDIT);
  });
}

// A screen reader names each control by the template's label for it; controls that share one
// label say which of them they are.
TEST_F(EditorWindowCues, EveryControlHasTheNameOfItsLabel) {
  CMainDlg dialog(nullptr);
  Run(dialog, [&](QWidget* window) {
    struct Row {
      const char* label;
      QWidget* widget;
      const char* name;
      const char* description;
    };
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    for (QToolButton* b : item(window, IDC_MINUTE_SPIN)->findChildren<QToolButton*>()) {
      (b->arrowType() == Qt::UpArrow ? up : down) = b;
    }
    const Row rows[] = {
        {"combo", item(window, IDC_COMMAND), "Command to Execute", ""},
        {"Sunday", item(window, IDC_SUN), "Sun", ""},
        {"Monday", item(window, IDC_MON), "Mon", ""},
        {"Tuesday", item(window, IDC_TUE), "Tue", ""},
        {"Wednesday", item(window, IDC_WED), "Wed", ""},
        {"Thursday", item(window, IDC_THU), "Thu", ""},
        {"Friday", item(window, IDC_FRI), "Fri", ""},
        {"Saturday", item(window, IDC_SAT), "Sat", ""},
        {"hour", item(window, IDC_HOUR_EDIT), "At Time", "1 of 2"},
        {"minute", item(window, IDC_MINUTE_EDIT), "At Time", "2 of 2"},
        {"minute up", up, "At Time up", "2 of 2"},
        {"minute down", down, "At Time down", "2 of 2"},
        {"a box with its own text", item(window, IDC_ENABLED), "Enabled", ""},
        {"a button", item(window, IDC_APPLY), "Apply", ""},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      ASSERT_NE(row.widget, nullptr);
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row.widget);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->text(QAccessible::Name), row.name);
      EXPECT_EQ(accessible->text(QAccessible::Description), row.description);
    }
  });
}

}  // namespace
