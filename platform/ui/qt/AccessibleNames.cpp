// Accessible names from the labels the template places by the controls.
#include "platform/ui/qt/AccessibleNames.h"

#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace platform::ui::qt {
namespace {

// Works out what a screen reader should say for each control from where the labels sit, and puts
// it on the widgets. accessible_names first picks a label per control with label_of, then numbers
// the controls that share one, and last copies to each up-down what its buddy got; the copy has to
// come last to include the numbering. apply_name writes one such result to the widgets of one
// control.
int overlap(int a, int a_size, int b, int b_size) {
  return std::min(a + a_size, b + b_size) - std::max(a, b);
}

// The static that labels control `index`, or -1.
int label_of(const std::vector<ControlState>& states, std::size_t index) {
  const MsControlView& c = states[index].view;
  int best = -1;
  int best_bottom = 0, best_overlap = 0;
  int left = -1;
  int left_edge = 0;
  for (std::size_t i = 0; i < states.size(); ++i) {
    const MsControlView& s = states[i].view;
    if (s.kind != MsControlKind::Static || s.visible == 0 || states[i].text.isEmpty()) continue;
    const int across = overlap(s.x, s.cx, c.x, c.cx);
    const int bottom = s.y + s.cy;
    // The label may reach one unit into the control: y 10 and height 8 end at 18, which still
    // counts as above a control at y 17. The lowest such label wins, and on a tie the one sharing
    // more width.
    if (across > 0 && bottom <= c.y + 1 &&
        (best < 0 || bottom > best_bottom || (bottom == best_bottom && across > best_overlap))) {
      best = static_cast<int>(i);
      best_bottom = bottom;
      best_overlap = across;
    }
    const int edge = s.x + s.cx;
    if (overlap(s.y, s.cy, c.y, c.cy) > 0 && edge <= c.x + 1 && (left < 0 || edge > left_edge)) {
      left = static_cast<int>(i);
      left_edge = edge;
    }
  }
  // A label above wins even where one on the left is closer.
  return best >= 0 ? best : left;
}

QString without_colon(QString text) {
  text = text.trimmed();
  // Trimmed before and after, so that "Name : " loses its colon and then the blank before it.
  if (text.endsWith(QLatin1Char(':'))) text.chop(1);
  return text.trimmed();
}

}  // namespace

std::vector<AccessibleName> accessible_names(const std::vector<ControlState>& states) {
  std::vector<AccessibleName> names(states.size());
  std::vector<int> labels(states.size(), -1);
  for (std::size_t i = 0; i < states.size(); ++i) {
    const MsControlView& c = states[i].view;
    const bool own_text =
        (c.kind == MsControlKind::PushButton || c.kind == MsControlKind::CheckBox) &&
        !states[i].text.trimmed().isEmpty();
    if (c.kind == MsControlKind::Static || c.kind == MsControlKind::UpDown || own_text) continue;
    labels[i] = label_of(states, i);
    if (labels[i] >= 0) names[i].name = without_colon(states[labels[i]].text);
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    if (labels[i] < 0) continue;
    const auto shared = std::count(labels.begin(), labels.end(), labels[i]);
    if (shared < 2) continue;
    // Counts up to and including this control: with labels {-1, 0, 0} the last one gets place 2
    // and reads "2 of 2".
    const auto place =
        std::count(labels.begin(), labels.begin() + static_cast<long>(i) + 1, labels[i]);
    names[i].description = QStringLiteral("%1 of %2").arg(place).arg(shared);
  }
  for (std::size_t i = 0; i < states.size(); ++i) {
    const int buddy = states[i].view.buddy;
    if (states[i].view.kind == MsControlKind::UpDown && buddy >= 0 &&
        static_cast<std::size_t>(buddy) < states.size()) {
      names[i] = names[static_cast<std::size_t>(buddy)];
    }
  }
  return names;
}

void apply_name(Control& control, const AccessibleName& name) {
  const auto set = [](QWidget* widget, const QString& text, const QString& description) {
    if (widget == nullptr) return;
    // Setting a name notifies assistive tools, so an unchanged one is left alone on a redraw.
    if (widget->accessibleName() != text) widget->setAccessibleName(text);
    if (widget->accessibleDescription() != description) {
      widget->setAccessibleDescription(description);
    }
  };
  set(control.widget, name.name, name.description);
  if (control.kind == MsControlKind::ComboBox) {
    // The focus is in the combo's field: that is what a screen reader announces.
    set(static_cast<QComboBox*>(control.widget)->lineEdit(), name.name, name.description);
  }
  // Without a name the arrows would be announced as a bare " up" and " down".
  if (control.kind == MsControlKind::UpDown && !name.name.isEmpty()) {
    set(control.up, name.name + QStringLiteral(" up"), name.description);
    set(control.down, name.name + QStringLiteral(" down"), name.description);
  }
}

}  // namespace platform::ui::qt
