// The terminal renderer module's one exported symbol and its three entries. Nothing but plain
// data leaves them: every exception is caught here, and a failure is a return value.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ui/RendererModule.h"
#include "platform/ui/terminal/DialogScreen.h"
#include "platform/ui/terminal/MessageBox.h"
#include "platform/ui/terminal/Session.h"

namespace {

std::int32_t open_screen(char* why, std::size_t why_size) {
  try {
    std::string line;
    if (platform::ui::terminal::terminal_available(line)) return 1;
    ms_write_why(why, why_size, line);
  } catch (...) {
    ms_write_why(why, why_size, "the terminal could not be prepared");
  }
  return 0;
}

std::int32_t run_dialog(const MsDialogHost* host) {
  if (host == nullptr) return -1;
  try {
    platform::ui::terminal::Session session;
    if (!session.ok()) return -1;
    platform::ui::terminal::DialogScreen screen(*host, session.unicode());
    return screen.run();
  } catch (...) {
    return -1;
  }
}

std::int32_t message_box(MsText text, MsText caption) {
  try {
    return platform::ui::terminal::show_message_box(text, caption);
  } catch (...) {
    return 0;
  }
}

constexpr MsRendererModule kModule = {MS_RENDERER_ABI_VERSION, "terminal", &open_screen,
                                      &run_dialog, &message_box};

}  // namespace

extern "C" __attribute__((visibility("default"))) const MsRendererModule*
morrowset_renderer_module() {
  return &kModule;
}
