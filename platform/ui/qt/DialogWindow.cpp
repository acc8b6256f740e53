// Building the dialog's window from the host's view and drawing it again after each input.
#include "platform/ui/qt/DialogWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "platform/ui/qt/AccessibleNames.h"
#include "platform/ui/qt/AppIcon.h"
#include "platform/ui/qt/HostText.h"

namespace platform::ui::qt {

DialogWindow::DialogWindow(const MsDialogHost& host) : m_host(host) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  MsDialogView dialog{};
  m_host.dialog(m_host.context, &dialog);
  setFont(dialog_font(to_qstring(dialog.font_name), dialog.font_points));
  m_units = base_units(font());
  const QRect client = to_pixels(0, 0, dialog.cx, dialog.cy, m_units);
  setFixedSize(client.size());
  const QIcon icon = app_icon();
  if (!icon.isNull()) setWindowIcon(icon);
  for (int i = 0; i < dialog.control_count; ++i) {
    m_controls.push_back(create_control(read_control(m_host, i), i, this, font()));
  }
  m_dropped.assign(m_controls.size(), 0);
  QObject::connect(&m_repeat, &QTimer::timeout, this, [this] {
    if (!m_repeat_click || m_in_host != 0) return;
    m_repeat.setInterval(kRepeatInterval);
    deliver(m_repeat_click);
  });
  qApp->installEventFilter(this);
}

DialogWindow::~DialogWindow() { qApp->removeEventFilter(this); }

int DialogWindow::run() {
  redraw();
  if (m_ended) return m_failed ? -1 : 0;
  // The template's position is the handheld's screen corner; on a desktop the window is
  // centred on the screen instead.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  show();
  if (!m_ended) m_loop.exec();
  hide();
  return m_failed ? -1 : 0;
}

void DialogWindow::redraw() {
  MsDialogView dialog{};
  m_host.dialog(m_host.context, &dialog);
  const QString caption = to_qstring(dialog.caption);
  if (windowTitle() != caption) setWindowTitle(caption);

  std::vector<ControlState> states;
  states.reserve(m_controls.size());
  for (const Control& control : m_controls) states.push_back(read_control(m_host, control.index));

  m_drawing = true;
  // The focus moves by the model's keys, which Qt never sees as focus keys: told so, every style
  // draws the focused control's cue (a focus rectangle, a frame) as it does after a Tab.
  if (!testAttribute(Qt::WA_KeyboardFocusChange)) setAttribute(Qt::WA_KeyboardFocusChange);
  // The focus first: a field that loses it drops its selection, one that gains it shows it.
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    QWidget* widget = m_controls[i].widget;
    QWidget* target = widget->focusProxy() != nullptr ? widget->focusProxy() : widget;
    if (states[i].view.focused != 0 && focusWidget() != target)
      widget->setFocus(Qt::OtherFocusReason);
  }
  const std::vector<AccessibleName> names = accessible_names(states);
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    const MsControlView& view = states[i].view;
    draw_control(m_controls[i], states[i], to_pixels(view.x, view.y, view.cx, view.cy, m_units));
    apply_name(m_controls[i], names[i]);
    m_dropped[i] = view.dropped;
  }
  m_drawing = false;
  if (dialog.ended != 0) {
    m_ended = true;
    m_loop.quit();
  }
}

void DialogWindow::deliver(const std::function<void()>& call) {
  if (m_ended) return;
  ++m_in_host;
  try {
    call();
    redraw();
  } catch (...) {
    m_failed = true;
    m_ended = true;
    m_loop.quit();
  }
  --m_in_host;
}

bool DialogWindow::is_ours(QWidget* widget) const {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w == this) return true;
  }
  return false;
}

const Control* DialogWindow::control_of(QObject* object) const {
  for (QObject* o = object; o != nullptr && o != this; o = o->parent()) {
    const QVariant index = o->property(kIndexProperty);
    if (index.isValid()) {
      const int i = index.toInt();
      return i >= 0 && i < static_cast<int>(m_controls.size()) ? &m_controls[i] : nullptr;
    }
  }
  return nullptr;
}

const Control* DialogWindow::dropped_combo() const {
  for (std::size_t i = 0; i < m_controls.size(); ++i) {
    if (m_dropped[i] != 0) return &m_controls[i];
  }
  return nullptr;
}

}  // namespace platform::ui::qt
