// The module's one QApplication: started once, on the display the environment names.
#pragma once
#include <string>

namespace platform::ui::qt {

// Starts Qt's application object on the process's display, or finds it already running. True,
// or false with one line in `why` naming what is missing (no display, a display that refuses
// the connection, no platform plugin for it). Qt itself never gets to abort the process: the
// display is probed before Qt opens it.
bool start_application(std::string& why);

}  // namespace platform::ui::qt
