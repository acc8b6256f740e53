// The program's icon, for the dialog's window and the message box.
#pragma once
#include <QIcon>

namespace platform::ui::qt {

// The icon's sizes from share/icons/hicolor/ beside the module's lib/ folder (where the build and
// an install put them), else the desktop theme's "morrowset"; null when there is none.
QIcon app_icon();

}  // namespace platform::ui::qt
