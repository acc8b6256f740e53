// The host's dialog as a Qt window: built from the host's view, redrawn from it after every
// input, with all of Qt's own input handling replaced by the host's events.
#pragma once
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "platform/ui/RendererModule.h"
#include "platform/ui/qt/Controls.h"
#include "platform/ui/qt/DialogUnits.h"

namespace platform::ui::qt {

class DialogWindow final : public QWidget {
 public:
  explicit DialogWindow(const MsDialogHost& host);
  ~DialogWindow() override;
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  // Shows the window and returns when the host's view says the dialog ended: 0, or -1 when an
  // input could not be handed over (the host's state is then whatever the last event left).
  int run();

  // The dialog font's base units, as the controls were placed with.
  BaseUnits units() const { return m_units; }

 protected:
  // Installed on the application: every key, mouse and close event aimed at this window, its
  // controls or a combo's open list goes to the host instead (DialogInput.cpp).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Re-reads the dialog and every control and draws them; ends the loop when the dialog ended.
  void redraw();
  // Runs one call into the host and redraws; a throw ends the dialog as failed.
  void deliver(const std::function<void()>& call);

  bool is_ours(QWidget* widget) const;
  const Control* control_of(QObject* object) const;
  bool handle_key(QEvent* event);
  bool handle_mouse(QObject* watched, QEvent* event);
  void click(const Control& control, QWidget* target, QPoint position);
  const Control* dropped_combo() const;

  const MsDialogHost m_host;
  BaseUnits m_units;
  std::vector<Control> m_controls;
  std::vector<int> m_dropped;  // per control: its list was open at the last redraw
  QEventLoop m_loop;
  QPointer<QWidget> m_pressed;  // where the mouse went down; a click needs its release there
  // An up-down's arrow held down: its step, repeated by the timer until the release.
  QTimer m_repeat;
  std::function<void()> m_repeat_click;
  static constexpr std::chrono::milliseconds kRepeatDelay{400};
  static constexpr std::chrono::milliseconds kRepeatInterval{100};
  bool m_drawing = false;
  bool m_ended = false;
  bool m_failed = false;
  bool m_painted = false;
  int m_in_host = 0;
};

}  // namespace platform::ui::qt
