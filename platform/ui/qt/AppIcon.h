// The program's icon, for the dialog's window and the message box.
#pragma once
#include <QIcon>

namespace platform::ui::qt {

// The icon's sizes from the icons/ folder beside the module (where the build puts them), else the
// desktop theme's "morrowset"; null when there is none.
QIcon app_icon();

}  // namespace platform::ui::qt
