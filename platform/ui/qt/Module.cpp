// The Qt renderer module's one exported symbol and its three entries. Nothing but plain data
// leaves them: every exception is caught here, and a failure is a return value.
#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/RendererModule.h"
#include "platform/ui/qt/AppIcon.h"
#include "platform/ui/qt/Application.h"
#include "platform/ui/qt/DialogWindow.h"
#include "platform/ui/qt/HostText.h"

namespace {

// Hands the host a constant table of functions that start Qt, run a dialog and show a message box.
// The last two need an existing QApplication and return their failure value at once without one.
// That value differs: run_dialog gives -1, while open_screen and message_box give 0.
std::int32_t open_screen(char* why, std::size_t why_size) {
  try {
    std::string line;
    if (platform::ui::qt::start_application(line)) return 1;
    ms_write_why(why, why_size, line);
  } catch (const std::exception& e) {
    ms_write_why(why, why_size, std::string("Qt could not start: ") + e.what());
  } catch (...) {
    ms_write_why(why, why_size, "Qt could not start");
  }
  return 0;
}

std::int32_t run_dialog(const MsDialogHost* host) {
  if (host == nullptr || QApplication::instance() == nullptr) return -1;
  try {
    // The window copies the struct but not what its context points to, which must stay valid until
    // run() returns.
    platform::ui::qt::DialogWindow window(*host);
    return window.run();
  } catch (...) {
    return -1;
  }
}

std::int32_t message_box(MsText text, MsText caption) {
  if (QApplication::instance() == nullptr) return 0;
  try {
    QMessageBox box(QMessageBox::NoIcon, platform::ui::qt::to_qstring(caption),
                    platform::ui::qt::to_qstring(text), QMessageBox::Ok);
    box.setWindowIcon(platform::ui::qt::app_icon());
    // Without this, Qt guesses the format and could render markup-like text from the host as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return 1;
  } catch (...) {
    return 0;
  }
}

constexpr MsRendererModule kModule = {MS_RENDERER_ABI_VERSION, "qt", &open_screen, &run_dialog,
                                      &message_box};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MsRendererModule*
morrowset_renderer_module() {
  // The table has static storage, so the caller must not free it.
  return &kModule;
}
