// The dialog window's input: Qt's key, mouse and close events become the host's events, and Qt
// never acts on them itself. The host's model then decides, and the window draws what it says.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/FieldEdit.h"
#include "platform/ui/qt/KeyCodes.h"

namespace platform::ui::qt {
namespace {

// Text a key types, as the host takes it: control characters (Tab, Enter, Backspace, Escape,
// Ctrl+letter) are the key's business, not text.
bool is_text(char16_t unit) { return unit >= 0x20 && unit != 0x7F; }

}  // namespace

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || !is_ours(widget)) return false;
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Accepted, the key comes as a key press instead of triggering a button's mnemonic.
      event->accept();
      return true;
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop: return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod: return handle_key(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: return handle_mouse(watched, event);
    case QEvent::Close:
      if (watched != this) return false;
      event->ignore();
      if (m_in_host == 0) deliver([this] { m_host.close(m_host.context); });
      return true;
    case QEvent::Hide: {
      // A combo's list that Qt closed by itself (the window lost the screen's focus) is closed
      // for the host too.
      const Control* control = control_of(watched);
      if (!m_drawing && m_in_host == 0 && control != nullptr &&
          control->kind == MsControlKind::ComboBox && widget->isWindow() &&
          m_dropped[control->index] != 0) {
        const int index = control->index;
        QTimer::singleShot(0, this, [this, index] {
          if (m_dropped[index] != 0) {
            deliver(
                [this, index] { m_host.click(m_host.context, index, MsClickPart::Outside, 0); });
          }
        });
      }
      return false;
    }
    case QEvent::Paint:
      if (watched == this && !m_painted) {
        m_painted = true;
        // Queued: the frame this paint belongs to is finished and flushed first.
        QTimer::singleShot(0, this,
                           [this] { deliver([this] { m_host.painted(m_host.context); }); });
      }
      return false;
    default: return false;
  }
}

bool DialogWindow::handle_key(QEvent* event) {
  if (m_in_host != 0) return true;
  if (event->type() == QEvent::InputMethod) {
    const QString text = static_cast<QInputMethodEvent*>(event)->commitString();
    deliver([this, &text] {
      for (const QChar unit : text) {
        if (is_text(unit.unicode())) m_host.character(m_host.context, unit.unicode());
      }
    });
    return true;
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const std::uint32_t vk = virtual_key(*key);
  const std::uint32_t modifiers = modifier_bits(*key);
  if (event->type() == QEvent::KeyRelease) {
    // A held key repeats its press alone, as Win32 repeats WM_KEYDOWN.
    if (!key->isAutoRepeat() && vk != 0) {
      deliver([this, vk, modifiers] { m_host.key(m_host.context, vk, modifiers, 0); });
    }
    return true;
  }
  const QString text = key->text();
  deliver([this, vk, modifiers, &text] {
    if (vk != 0) m_host.key(m_host.context, vk, modifiers, 1);
    for (const QChar unit : text) {
      if (is_text(unit.unicode())) m_host.character(m_host.context, unit.unicode());
    }
  });
  return true;
}

bool DialogWindow::handle_mouse(QObject* watched, QEvent* event) {
  if (m_in_host != 0) return true;
  auto* widget = static_cast<QWidget*>(watched);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (event->type() == QEvent::MouseMove || mouse->button() != Qt::LeftButton) return true;
  const QPoint position = mouse->position().toPoint();
  const Control* control = control_of(widget);

  if (event->type() != QEvent::MouseButtonRelease) {
    m_pressed = widget;
    const MsClickPart part = click_part(*widget);
    if (control != nullptr && (part == MsClickPart::Up || part == MsClickPart::Down) &&
        dropped_combo() == nullptr) {
      // An up-down steps as its arrow goes down, and again and again while it is held.
      const int index = control->index;
      m_repeat_click = [this, index, part] { m_host.click(m_host.context, index, part, -1); };
      deliver(m_repeat_click);
      m_repeat.start(kRepeatDelay);
      return true;
    }
    // With a list open, Qt gives every press to the list's window: one outside it closes the
    // list, and goes no further, as a click outside an open combo list does.
    const Control* dropped = dropped_combo();
    if (dropped != nullptr) {
      QWidget* list = static_cast<QComboBox*>(dropped->widget)->view()->window();
      const QPoint global = widget->mapToGlobal(position);
      if (!list->rect().contains(list->mapFromGlobal(global))) {
        m_pressed = nullptr;
        const int index = dropped->index;
        deliver([this, index] { m_host.click(m_host.context, index, MsClickPart::Outside, 0); });
      }
    }
    return true;
  }
  QWidget* pressed = m_pressed;
  m_pressed = nullptr;
  if (m_repeat.isActive() || m_repeat_click) {
    // The arrow's steps came with the press; its release only ends them.
    m_repeat.stop();
    m_repeat_click = nullptr;
    return true;
  }
  if (pressed != widget || !widget->rect().contains(position)) return true;
  if (control != nullptr) {
    click(*control, widget, position);
  } else if (const Control* dropped = dropped_combo()) {
    const int index = dropped->index;
    deliver([this, index] { m_host.click(m_host.context, index, MsClickPart::Outside, 0); });
  }
  return true;
}

void DialogWindow::click(const Control& control, QWidget* target, QPoint position) {
  const int index = control.index;
  const MsClickPart part = click_part(*target);
  int value = -1;
  if (part == MsClickPart::ListItem) {
    auto* list = static_cast<QComboBox*>(control.widget)->view();
    const QModelIndex item = list->indexAt(list->viewport()->mapFrom(target, position));
    if (!item.isValid()) return;
    value = item.row();
  } else if (auto* edit = dynamic_cast<FieldEdit*>(target)) {
    value = edit->unit_at(position);
  }
  deliver([this, index, part, value] { m_host.click(m_host.context, index, part, value); });
}

}  // namespace platform::ui::qt
