// The editor's dialog in a real Qt window (off screen): a fixture that runs CMainDlg with a
// script from the window's own event loop, and finds its widgets by control ID.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "afxwin.h"
#include "editor/MainDlg.h"
#include "platform/ui/DialogHost.h"
#include "tests/editor/EditorFixture.h"

namespace morrowset::test {

inline std::function<void(QWidget*)> g_window_script;

inline QWidget* editor_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Morrowset")) return w;
  }
  return nullptr;
}

// From the window's event loop once the first frame is painted; Escape closes the dialog after.
inline void run_window_script() {
  QTimer::singleShot(0, [] {
    QWidget* window = editor_window();
    ASSERT_NE(window, nullptr);
    if (g_window_script) g_window_script(window);
    if (editor_window() != nullptr) QTest::keyClick(window, Qt::Key_Escape);
  });
}

class EditorWindowTest : public EditorTest {
 protected:
  EditorWindowTest() { platform::ui::set_first_paint_observer(&run_window_script); }
  ~EditorWindowTest() override {
    platform::ui::set_first_paint_observer(nullptr);
    g_window_script = nullptr;
  }

  // Runs the dialog with the script; the dialog's result.
  INT_PTR Run(CMainDlg& dialog, std::function<void(QWidget*)> script) {
    g_window_script = std::move(script);
    return dialog.DoModal();
  }
};

template <typename W = QWidget>
W* item(QWidget* window, int id) {
  return window->findChild<W*>(QStringLiteral("id%1").arg(id));
}

// The control the window shows the focus in, by ID (a combo holds it for its field).
inline int focused_id(QWidget* window) {
  QWidget* focus = window->focusWidget();
  while (focus != nullptr && focus->objectName().isEmpty()) focus = focus->parentWidget();
  return focus != nullptr ? focus->objectName().mid(2).toInt() : 0;
}

}  // namespace morrowset::test
