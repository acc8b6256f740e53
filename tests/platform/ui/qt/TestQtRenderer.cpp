// The Qt renderer against a fake dialog model, off screen: the widgets sit where the template's
// dialog units put them, Qt's input arrives as the model's events, and what the window shows
// afterwards is what the model says, not what Qt would have done by itself.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "platform/ui/ScreenRenderer.h"
#include "tests/platform/ui/qt/FakeHost.h"

namespace {

using morrowset::test::FakeHost;

template <typename W>
W* control(QWidget* window, int id) {
  return window->findChild<W*>(QStringLiteral("id%1").arg(id));
}

class QtRenderer : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    m_module = platform::ui::screen_renderer(&why);
    ASSERT_NE(m_module, nullptr) << why;
  }
  // Runs the fake dialog with the script; fails when the module does not come back cleanly.
  void run(std::function<void(QWidget*)> script) {
    m_host.script = std::move(script);
    ASSERT_EQ(m_module->run_dialog(m_host.host()), 0);
    EXPECT_EQ(m_host.painted, 1) << "painted is called exactly once";
  }
  // The events recorded since `from`.
  std::vector<std::string> since(std::size_t from) const {
    return {m_host.events.begin() + static_cast<std::ptrdiff_t>(from), m_host.events.end()};
  }

  const MsRendererModule* m_module = nullptr;
  FakeHost m_host;
};

TEST_F(QtRenderer, PlacesEveryControlByDialogUnitsRoundedToNearest) {
  run([](QWidget* window) {
    EXPECT_EQ(window->windowTitle(), "Fake dialog");
    // "MS Shell Dlg" is the desktop's UI font at the template's size.
    EXPECT_EQ(window->font().family(), QApplication::font().family());
    EXPECT_EQ(window->font().pointSize(), 8);
    const QFontMetrics metrics(window->font());
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int base_x = (width / 26 + 1) / 2;
    const int base_y = metrics.height();
    const auto px_x = [&](int du) { return static_cast<int>(std::lround(du * base_x / 4.0)); };
    const auto px_y = [&](int du) { return static_cast<int>(std::lround(du * base_y / 8.0)); };
    EXPECT_EQ(window->size(), QSize(px_x(161), px_y(86)));

    struct Row {
      const char* label;
      QWidget* widget;
      int x, y, cx, cy;  // dialog units; cy -1: the widget's own height (a closed combo)
    };
    auto* spin = window->findChild<QToolButton*>()->parentWidget();
    const Row rows[] = {
        {"combo", control<QComboBox>(window, 1002), 7, 17, 147, -1},
        {"check box", control<QCheckBox>(window, 1013), 109, 7, 45, 10},
        {"edit", control<QLineEdit>(window, 1011), 7, 38, 21, 12},
        {"up-down", spin, 17, 38, 11, 12},
        {"button", control<QPushButton>(window, 1003), 111, 66, 43, 12},
        {"label", window->findChild<QLabel*>(), 7, 30, 33, 8},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      ASSERT_NE(row.widget, nullptr);
      const QRect r = row.widget->geometry();
      EXPECT_EQ(r.x(), px_x(row.x));
      EXPECT_EQ(r.y(), px_y(row.y));
      EXPECT_EQ(r.width(), px_x(row.cx));
      if (row.cy >= 0) {
        EXPECT_EQ(r.height(), px_y(row.cy));
      }
    }
    EXPECT_EQ(control<QCheckBox>(window, 1013)->text(), "Enabled");
    EXPECT_EQ(control<QPushButton>(window, 1003)->text(), "Apply");
    EXPECT_EQ(window->findChild<QLabel*>()->text(), "At Time:");
    EXPECT_EQ(control<QComboBox>(window, 1002)->count(), 3);
    EXPECT_TRUE(control<QComboBox>(window, 1002)->isEditable());
  });
}

// The virtual-key code and modifiers each Qt key arrives with, pressed and released.
TEST_F(QtRenderer, TranslatesKeysToVirtualKeyCodes) {
  struct Row {
    const char* label;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<std::string> events;
  };
  // A modifier is a key of its own, pressed before and released after the key it modifies.
  const Row rows[] = {
      {"Tab", Qt::Key_Tab, Qt::NoModifier, {"key 9 0 1", "key 9 0 0"}},
      // Qt turns Shift+Tab into Backtab; the host sees Tab with Shift.
      {"Shift+Tab",
       Qt::Key_Backtab,
       Qt::ShiftModifier,
       {"key 16 1 1", "key 9 1 1", "key 9 1 0", "key 16 0 0"}},
      {"Alt+Down opens a combo",
       Qt::Key_Down,
       Qt::AltModifier,
       {"key 18 4 1", "key 40 4 1", "key 40 4 0", "key 18 0 0"}},
      {"F4", Qt::Key_F4, Qt::NoModifier, {"key 115 0 1", "key 115 0 0"}},
      {"Return", Qt::Key_Return, Qt::NoModifier, {"key 13 0 1", "key 13 0 0"}},
      {"Home", Qt::Key_Home, Qt::NoModifier, {"key 36 0 1", "key 36 0 0"}},
      {"End", Qt::Key_End, Qt::NoModifier, {"key 35 0 1", "key 35 0 0"}},
      {"Delete", Qt::Key_Delete, Qt::NoModifier, {"key 46 0 1", "key 46 0 0"}},
      {"Backspace types no text", Qt::Key_Backspace, Qt::NoModifier, {"key 8 0 1", "key 8 0 0"}},
      {"Ctrl+Left",
       Qt::Key_Left,
       Qt::ControlModifier,
       {"key 17 2 1", "key 37 2 1", "key 37 2 0", "key 17 0 0"}},
      // A key that types text: its press, its UTF-16 units, its release.
      {"A types a", Qt::Key_A, Qt::NoModifier, {"key 65 0 1", "char 97", "key 65 0 0"}},
      {"7 types 7", Qt::Key_7, Qt::NoModifier, {"key 55 0 1", "char 55", "key 55 0 0"}},
  };
  m_host.tab_order = {FakeHost::kCombo};
  run([&](QWidget* window) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.label);
      const std::size_t from = m_host.events.size();
      QTest::keyClick(window, row.key, row.modifiers);
      EXPECT_EQ(since(from), row.events);
    }
  });
}

TEST_F(QtRenderer, TabMovesTheFocusWhereTheModelSaysNotWhereQtWould) {
  run([&](QWidget* window) {
    auto* combo = control<QComboBox>(window, 1002);
    // A combo holds the focus itself and hands its keys to its field.
    EXPECT_EQ(window->focusWidget(), combo);
    QTest::keyClick(window, Qt::Key_Tab);
    // Qt's own chain would give the check box, created next.
    EXPECT_EQ(window->focusWidget(), control<QPushButton>(window, 1003));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), control<QLineEdit>(window, 1011));
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->focusWidget(), control<QPushButton>(window, 1003));
    // A model that keeps the focus where it is: Qt does not move it either.
    m_host.tab_order = {FakeHost::kButton};
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->focusWidget(), control<QPushButton>(window, 1003));
  });
}

TEST_F(QtRenderer, TypingShowsOnlyWhatTheModelKept) {
  run([&](QWidget* window) {
    QLineEdit* field = control<QComboBox>(window, 1002)->lineEdit();
    QTest::keyClicks(field, "ab");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(m_host.controls[FakeHost::kCombo].text, u"ab");
    // The model refuses text: the field does not change, though Qt would have typed it.
    m_host.accept_text = false;
    QTest::keyClicks(field, "cd");
    EXPECT_EQ(field->text(), "ab");
  });
}

// The part of a long text the field shows starts at the model's scroll, whatever Qt would keep.
TEST_F(QtRenderer, AFieldShowsItsTextFromTheModelsScroll) {
  run([&](QWidget* window) {
    QLineEdit* field = control<QComboBox>(window, 1002)->lineEdit();
    morrowset::test::FakeControl& combo = m_host.controls[FakeHost::kCombo];
    const auto show = [&](std::u16string text, int caret, int scroll) {
      combo.text = std::move(text);
      combo.view.sel_start = combo.view.sel_end = caret;
      combo.view.scroll = scroll;
      QTest::keyClick(window, Qt::Key_Shift);  // any input: the window draws the model again
      return field->grab().toImage();
    };
    std::u16string digits;
    for (int i = 0; i < 100; ++i) digits += static_cast<char16_t>(u'0' + i % 10);
    // The same caret in view both times: only the scroll tells the pictures apart.
    const QImage from_start = show(digits, 30, 0);
    const QImage scrolled = show(digits, 30, 25);
    EXPECT_NE(from_start, scrolled);
    EXPECT_EQ(show(digits, 30, 0), from_start) << "drawn from the model alone";
    // A click at the field's left edge lands on the first unit shown there.
    const QPoint edge(4, field->height() / 2);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_host.events.back(), "click 0 0 0");
    show(digits, 30, 25);
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, edge);
    EXPECT_EQ(m_host.events.back(), "click 0 0 25");
  });
}

TEST_F(QtRenderer, SpaceTogglesTheCheckBoxTheModelToggles) {
  m_host.tab_order = {FakeHost::kCombo, FakeHost::kCheck};
  run([&](QWidget* window) {
    auto* check = control<QCheckBox>(window, 1013);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), check);
    QTest::keyPress(window, Qt::Key_Space);
    EXPECT_TRUE(check->isDown()) << "held down while the model says pressed";
    EXPECT_FALSE(check->isChecked());
    QTest::keyRelease(window, Qt::Key_Space);
    EXPECT_FALSE(check->isDown());
    EXPECT_TRUE(check->isChecked());
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_FALSE(check->isChecked());
  });
}

TEST_F(QtRenderer, ArrowKeysOnTheBuddyStepAndWrapAsTheModelDoes) {
  m_host.tab_order = {FakeHost::kCombo, FakeHost::kEdit};
  run([&](QWidget* window) {
    auto* edit = control<QLineEdit>(window, 1011);
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->focusWidget(), edit);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "1");
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "23");
    EXPECT_EQ(window->focusWidget(), edit) << "the focus stays in the buddy";
  });
}

TEST_F(QtRenderer, ClicksArriveAsPartsOfControls) {
  run([&](QWidget* window) {
    auto* check = control<QCheckBox>(window, 1013);
    auto* combo = control<QComboBox>(window, 1002);
    const QList<QToolButton*> arrows = window->findChildren<QToolButton*>();
    ASSERT_EQ(arrows.size(), 2);
    QToolButton* up = arrows[0]->arrowType() == Qt::UpArrow ? arrows[0] : arrows[1];
    QToolButton* down = up == arrows[0] ? arrows[1] : arrows[0];

    std::size_t from = m_host.events.size();
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_EQ(since(from), std::vector<std::string>{"click 1 0 -1"});
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(window->focusWidget(), check);

    from = m_host.events.size();
    QTest::mouseClick(up, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(since(from),
              (std::vector<std::string>{"click 3 3 -1", "click 3 4 -1", "click 3 4 -1"}));
    EXPECT_EQ(control<QLineEdit>(window, 1011)->text(), "23");
    EXPECT_EQ(window->focusWidget(), control<QLineEdit>(window, 1011));

    // A click in the field carries the caret position under the pointer.
    m_host.controls[FakeHost::kCombo].text = u"abcdef";
    QTest::keyClick(window, Qt::Key_Shift);  // any event: the window redraws
    QLineEdit* field = combo->lineEdit();
    const QPoint end_of_text(field->width() - 2, field->height() / 2);
    from = m_host.events.size();
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, end_of_text);
    EXPECT_EQ(since(from), std::vector<std::string>{"click 0 0 6"});
    EXPECT_EQ(window->focusWidget(), combo);

    // The drop button opens the model's list; an item click selects it and closes the list.
    from = m_host.events.size();
    QTest::mouseClick(combo, Qt::LeftButton, Qt::NoModifier,
                      QPoint(combo->width() - 4, combo->height() / 2));
    EXPECT_EQ(since(from), std::vector<std::string>{"click 0 1 -1"});
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(list->isVisible());
    const QRect second = list->visualRect(list->model()->index(1, 0));
    from = m_host.events.size();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
    EXPECT_EQ(since(from), std::vector<std::string>{"click 0 2 1"});
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(field->text(), "second");
  });
}

TEST_F(QtRenderer, TheCloseButtonAndEscapeEndTheDialogThroughTheModel) {
  run([&](QWidget* window) {
    const std::size_t from = m_host.events.size();
    window->close();
    EXPECT_EQ(since(from), std::vector<std::string>{"close"});
  });
  EXPECT_TRUE(m_host.ended);
  EXPECT_EQ(FakeHost::window(), nullptr) << "the window is gone when run_dialog returns";

  FakeHost second;
  second.script = [&](QWidget* window) { QTest::keyClick(window, Qt::Key_Escape); };
  ASSERT_EQ(m_module->run_dialog(second.host()), 0);
  EXPECT_EQ(second.events.back(), "key 27 0 1") << "the dialog ended on the key's press";
}

}  // namespace
