// Starting Qt on the process's display. Qt ends the process when its platform plugin cannot
// start, so the display is probed first and Qt is told which plugin to use.
#include "platform/ui/qt/Application.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform::ui::qt {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

bool has_platform_plugin(const char* pattern) {
  const QDir folder(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !folder.entryList({QString::fromLatin1(pattern)}, QDir::Files).isEmpty();
}

bool x_display_answers(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

bool wayland_display_answers(const std::string& display) {
  std::string path = display;
  if (path.empty() || path.front() != '/') path = variable("XDG_RUNTIME_DIR") + "/" + display;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answers;
}

// The plugin for the display the environment names, or empty with `why` set. A QT_QPA_PLATFORM
// other than xcb or wayland (offscreen, vnc ...) is the user's choice and is left to Qt.
std::string choose_platform(std::string& why) {
  const std::string chosen = variable("QT_QPA_PLATFORM");
  const bool x_only = chosen.rfind("xcb", 0) == 0;
  const bool wayland_only = chosen.rfind("wayland", 0) == 0;
  if (!chosen.empty() && !x_only && !wayland_only) return chosen;
  const std::string x_display = wayland_only ? std::string() : variable("DISPLAY");
  const std::string wayland_display = x_only ? std::string() : variable("WAYLAND_DISPLAY");
  if (!wayland_display.empty() && has_platform_plugin("libqwayland*") &&
      wayland_display_answers(wayland_display)) {
    return "wayland";
  }
  if (!x_display.empty()) {
    if (!has_platform_plugin("libqxcb*")) {
      why = "Qt's X11 platform plugin (libqxcb) is not installed";
      return {};
    }
    if (!x_display_answers(x_display)) {
      why = "cannot connect to the X display \"" + x_display + "\"";
      return {};
    }
    return "xcb";
  }
  if (!wayland_display.empty()) {
    why = has_platform_plugin("libqwayland*")
              ? "cannot connect to the Wayland display \"" + wayland_display + "\""
              : "WAYLAND_DISPLAY is set but Qt's Wayland platform plugin is not installed, and "
                "DISPLAY is not set";
    return {};
  }
  why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
  return {};
}

}  // namespace

bool start_application(std::string& why) {
  if (QCoreApplication* running = QCoreApplication::instance()) {
    if (qobject_cast<QApplication*>(running) != nullptr) return true;
    why = "a Qt application without widgets already runs in this process";
    return false;
  }
  const std::string platform = choose_platform(why);
  if (platform.empty()) return false;
  // Qt keeps argc and argv for the application's life, which is the process's.
  static int argc = 3;
  static std::string arguments[] = {"morrowset", "-platform", platform};
  static char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};
  // Never destroyed: the module stays loaded until the process ends, and Qt's objects may not
  // be torn down by exit-time destructors after the platform plugin's.
  static QApplication* application = std::make_unique<QApplication>(argc, argv).release();
  QApplication::setQuitOnLastWindowClosed(false);
  return application != nullptr;
}

}  // namespace platform::ui::qt
