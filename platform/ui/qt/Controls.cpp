// Widgets for the host's controls, drawn from the host's view of them.
#include "platform/ui/qt/Controls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "platform/ui/qt/FieldEdit.h"
#include "platform/ui/qt/HostText.h"

namespace platform::ui::qt {
namespace {

// Builds Qt widgets for the controls the host describes and redraws them from the host's state.
// read_control fetches that state, create_control makes the widgets for a control's kind, and
// draw_control later brings them in line with a newer state, through draw_field and draw_combo for
// the kinds with text fields. Each widget that can be clicked carries its control's index and part
// as properties, which click_part reads back, and gives up Qt's own focus, drops and context menu.
void mark(QWidget* widget, int index, MsClickPart part) {
  widget->setProperty(kIndexProperty, index);
  widget->setProperty(kPartProperty, static_cast<int>(part));
  widget->setFocusPolicy(Qt::NoFocus);
  widget->setAcceptDrops(false);
  widget->setContextMenuPolicy(Qt::NoContextMenu);
}

QToolButton* arrow(QWidget* frame, Qt::ArrowType type, int index, MsClickPart part) {
  auto* button = new QToolButton(frame);
  button->setArrowType(type);
  mark(button, index, part);
  return button;
}

// A field shows its selection only while it has the focus, as an edit control does without
// ES_NOHIDESEL; the caret is always at the selection's end.
void draw_field(QLineEdit* line, const ControlState& state) {
  // The cast holds because create_control puts a FieldEdit into both edits and combos.
  auto* edit = static_cast<FieldEdit*>(line);
  // setText drops the selection and moves the cursor, so it runs only on a real difference and
  // before both are set below.
  if (edit->text() != state.text) edit->setText(state.text);
  edit->set_scroll(state.view.scroll);
  edit->set_focused(state.view.focused != 0 && state.view.dropped == 0);
  const int length = static_cast<int>(state.text.size());
  const int start = std::clamp(state.view.sel_start, 0, length);
  const int end = std::clamp(state.view.sel_end, 0, length);
  if (state.view.focused != 0 && start != end) {
    // The length is negative when the caret is at the front: start 5 and end 2 give -3, which
    // leaves the cursor at 2.
    edit->setSelection(start, end - start);
  } else {
    edit->deselect();
    edit->setCursorPosition(end);
  }
}

void draw_combo(QComboBox* combo, const ControlState& state, const QRect& rect) {
  // The template's height includes the open list; the closed box is as tall as its font needs.
  const int closed = combo->sizeHint().height();
  combo->setGeometry(rect.x(), rect.y(), rect.width(), closed);
  const int item_height = std::max(1, QFontMetrics(combo->font()).height());
  // With a template height of 100, a closed box of 24 and rows of 16, 76 / 16 gives 4 rows; there
  // is at least one.
  combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / item_height));

  // The list is refilled only when it differs. clear() also loses the current index, so that is
  // set afterwards.
  bool same = combo->count() == static_cast<int>(state.items.size());
  for (int i = 0; same && i < combo->count(); ++i) same = combo->itemText(i) == state.items[i];
  if (!same) {
    combo->clear();
    combo->addItems(state.items);
  }
  if (combo->currentIndex() != state.view.cur_sel) combo->setCurrentIndex(state.view.cur_sel);
  // Must follow setCurrentIndex, which writes the chosen item's text into the field; the host's
  // text may differ from it.
  draw_field(combo->lineEdit(), state);

  QAbstractItemView* list = combo->view();
  const bool shown = list->window()->isVisible();
  if (state.view.dropped != 0 && !shown) combo->showPopup();
  if (state.view.dropped == 0 && shown) combo->hidePopup();
  if (state.view.dropped != 0) {
    // A negative list_hot gives an invalid index, which clears the highlight. This comes after
    // showPopup, which highlights the current item itself.
    const QModelIndex hot =
        state.view.list_hot >= 0 ? combo->model()->index(state.view.list_hot, 0) : QModelIndex();
    list->setCurrentIndex(hot);
  }
}

}  // namespace

MsClickPart click_part(const QWidget& widget) {
  return static_cast<MsClickPart>(widget.property(kPartProperty).toInt());
}

ControlState read_control(const MsDialogHost& host, int index) {
  ControlState state;
  host.control(host.context, index, &state.view);
  state.text = to_qstring(state.view.text);
  // The text now lives in state.text; the pointer is cleared so that nothing reads the host's
  // memory through the view later.
  state.view.text = MsText{nullptr, 0};
  if (state.view.kind == MsControlKind::ComboBox) {
    for (int i = 0; i < state.view.item_count; ++i) {
      MsText item{nullptr, 0};
      host.item(host.context, index, i, &item);
      state.items.push_back(to_qstring(item));
    }
  }
  return state;
}

Control create_control(const ControlState& state, int index, QWidget* parent, const QFont& font) {
  Control control;
  control.index = index;
  control.kind = state.view.kind;
  switch (state.view.kind) {
    case MsControlKind::PushButton: {
      auto* button = new QPushButton(parent);
      // In a QDialog, push buttons would otherwise become the default by themselves and answer
      // Enter.
      button->setAutoDefault(false);
      control.widget = button;
      break;
    }
    case MsControlKind::CheckBox: control.widget = new QCheckBox(parent); break;
    case MsControlKind::Edit: {
      auto* edit = new FieldEdit(parent);
      edit->setFrame((state.view.style & MS_WS_BORDER) != 0);
      control.widget = edit;
      break;
    }
    case MsControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setEditable(true);
      combo->setLineEdit(new FieldEdit(combo));
      combo->setInsertPolicy(QComboBox::NoInsert);
      // Qt gives an editable combo an inline completer, which would add text the host does not
      // have.
      combo->setCompleter(nullptr);
      combo->setDuplicatesEnabled(true);
      mark(combo->lineEdit(), index, MsClickPart::Body);
      mark(combo->view(), index, MsClickPart::ListItem);
      // Mouse events on a list arrive at its viewport, so the view's own mark is not enough.
      mark(combo->view()->viewport(), index, MsClickPart::ListItem);
      control.widget = combo;
      break;
    }
    case MsControlKind::UpDown: {
      control.widget = new QWidget(parent);
      control.up = arrow(control.widget, Qt::UpArrow, index, MsClickPart::Up);
      control.down = arrow(control.widget, Qt::DownArrow, index, MsClickPart::Down);
      break;
    }
    default: {
      auto* label = new QLabel(parent);
      const std::uint32_t align = state.view.style & MS_SS_ALIGNMASK;
      label->setAlignment(Qt::AlignTop | (align == MS_SS_CENTER  ? Qt::AlignHCenter
                                          : align == MS_SS_RIGHT ? Qt::AlignRight
                                                                 : Qt::AlignLeft));
      label->setWordWrap(true);
      // Otherwise QLabel guesses the format and could take text that looks like markup for rich
      // text.
      label->setTextFormat(Qt::PlainText);
      control.widget = label;
      break;
    }
  }
  control.widget->setFont(font);
  // A combo's field is a child with its own Body mark, so what hits the combo itself is the area
  // around it, the drop button.
  const MsClickPart part =
      state.view.kind == MsControlKind::ComboBox ? MsClickPart::DropButton : MsClickPart::Body;
  mark(control.widget, index, part);
  if (state.view.id != MS_ID_STATIC) {
    control.widget->setObjectName(QStringLiteral("id%1").arg(state.view.id));
  }
  return control;
}

void draw_control(Control& control, const ControlState& state, const QRect& rect) {
  const MsControlView& view = state.view;
  // draw_combo sets a combo's geometry with the closed height; applying the template's rect here
  // first would resize it twice on each redraw.
  if (control.kind != MsControlKind::ComboBox && control.widget->geometry() != rect) {
    control.widget->setGeometry(rect);
  }
  control.widget->setEnabled(view.enabled != 0);
  control.widget->setVisible(view.visible != 0);
  switch (control.kind) {
    case MsControlKind::PushButton:
    case MsControlKind::CheckBox: {
      auto* button = static_cast<QAbstractButton*>(control.widget);
      if (button->text() != state.text) button->setText(state.text);
      if (control.kind == MsControlKind::CheckBox) button->setChecked(view.checked != 0);
      button->setDown(view.pressed != 0);
      break;
    }
    case MsControlKind::Edit: draw_field(static_cast<QLineEdit*>(control.widget), state); break;
    case MsControlKind::ComboBox:
      draw_combo(static_cast<QComboBox*>(control.widget), state, rect);
      break;
    case MsControlKind::UpDown: {
      // The lower arrow takes the odd unit: a height of 15 splits into 7 and 8.
      const int upper = rect.height() / 2;
      control.up->setGeometry(0, 0, rect.width(), upper);
      control.down->setGeometry(0, upper, rect.width(), rect.height() - upper);
      break;
    }
    default: {
      auto* label = static_cast<QLabel*>(control.widget);
      if (label->text() != state.text) label->setText(state.text);
      break;
    }
  }
}

}  // namespace platform::ui::qt
