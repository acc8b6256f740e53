// The names a screen reader says for the dialog's controls, taken from the template's labels.
#pragma once
#include <QString>
#include <vector>

#include "platform/ui/qt/Controls.h"

namespace platform::ui::qt {

struct AccessibleName {
  QString name;         // empty: the control's own text names it (a button, a box with text)
  QString description;  // "1 of 2" where several controls share one label, else empty
};

// For each control of the dialog, in template order: a field, a combo or a box without text of
// its own is named by the label nearest above it that overlaps it (else the nearest on its left),
// without the label's closing colon; an up-down by its buddy. Statics get nothing.
std::vector<AccessibleName> accessible_names(const std::vector<ControlState>& states);

// Puts the names on the control's widgets (an up-down's arrows get "up" and "down" after it).
void apply_name(Control& control, const AccessibleName& name);

}  // namespace platform::ui::qt
