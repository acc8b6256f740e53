// The widgets that draw one control of the host's dialog, and their drawing from its view.
#pragma once
#include <QFont>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include "platform/ui/RendererModule.h"

class QToolButton;

namespace platform::ui::qt {

// A control's view with its text (and a combo's items) copied out of the host.
struct ControlState {
  MsControlView view{};
  QString text;
  QStringList items;
};

// Reads control `index` from the host.
ControlState read_control(const MsDialogHost& host, int index);

// The parts of a control's widgets that a click can land on. Each widget carries the index of
// its control and the part in its properties "ms_index" and "ms_part".
inline constexpr char kIndexProperty[] = "ms_index";
inline constexpr char kPartProperty[] = "ms_part";
// The part `widget` carries; a widget without one is a control's body.
MsClickPart click_part(const QWidget& widget);

// The widgets of one control, children of the dialog's window; none of them takes the focus or
// input on its own: the window's input filter hands everything to the host.
struct Control {
  int index = -1;
  MsControlKind kind = MsControlKind::Static;
  QWidget* widget = nullptr;  // the control (an up-down's frame holding its two arrows)
  QToolButton* up = nullptr;  // up-down only
  QToolButton* down = nullptr;
};

// Creates the widgets for the control's kind under `parent`, in the dialog's font.
Control create_control(const ControlState& state, int index, QWidget* parent, const QFont& font);

// Draws the state: geometry (`rect`, pixels), text, check, pressed, enabled, visible, items,
// selection, the open list. The focus is the window's to give; `focused` says whether this
// control holds it, for the selection to show.
void draw_control(Control& control, const ControlState& state, const QRect& rect);

}  // namespace platform::ui::qt
