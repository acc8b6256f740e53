// Finding, loading and checking the renderer module for this process's screen.
#include "platform/ui/ScreenRenderer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/system/MessageBox.h"
#include "winerror.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

const MsRendererModule* g_loaded = nullptr;
std::string g_notice;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// What a window needs: an X or Wayland display, or Qt drawing off screen (tests, CI).
bool has_display() {
  return !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty() ||
         variable("QT_QPA_PLATFORM") == "offscreen";
}

// What the terminal dialog needs: the user's keys come in and the screen goes out through it.
bool has_terminal() { return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0; }

const MsRendererModule* refuse(std::string* why, DWORD code, const std::string& line) {
  platform::fail(code, line);
  if (why != nullptr) *why = line;
  return nullptr;
}

// The modules' folder relative to the executable's, the same in the build tree as installed:
// <dir of the executable>/MORROWSET_MODULE_DIR_FROM_BIN/morrowset-ui-<name>.so
fs::path module_path(const std::string& name) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return (exe.parent_path() / MORROWSET_MODULE_DIR_FROM_BIN / ("morrowset-ui-" + name + ".so"))
      .lexically_normal();
}

const MsRendererModule* load(const std::string& name, std::string* why) {
  const fs::path path = module_path(name);
  std::error_code error;
  if (!fs::exists(path, error)) {
    return refuse(why, ERROR_FILE_NOT_FOUND,
                  "the " + name + " renderer is not installed: no " + path.string());
  }
  // Never closed: a toolkit cannot be unloaded from a running process.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* detail = ::dlerror();
    return refuse(why, ERROR_BAD_EXE_FORMAT,
                  "cannot load " + path.string() + ": " + (detail != nullptr ? detail : "?"));
  }
  auto entry = reinterpret_cast<MsRendererEntry>(::dlsym(handle, "morrowset_renderer_module"));
  const MsRendererModule* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr) {
    return refuse(why, ERROR_BAD_EXE_FORMAT, path.string() + " is not a renderer module");
  }
  if (module->abi_version != MS_RENDERER_ABI_VERSION) {
    return refuse(why, ERROR_BAD_EXE_FORMAT,
                  path.string() + " is built for renderer version " +
                      std::to_string(module->abi_version) + ", this program needs version " +
                      std::to_string(MS_RENDERER_ABI_VERSION));
  }
  std::array<char, 512> line{};
  if (module->open(line.data(), line.size()) == 0) {
    return refuse(why, ERROR_NOT_SUPPORTED,
                  "the " + name + " renderer cannot start: " + std::string(line.data()));
  }
  return module;
}

// A box goes on screen only where a dialog could: looking for the screen leaves the caller's
// last error as it was, and a process without one prints the box.
int box_on_screen(std::u16string_view text, std::u16string_view caption) {
  const DWORD code = GetLastError();
  const std::string detail = platform::last_error_detail();
  const MsRendererModule* module = screen_renderer(nullptr);
  if (detail.empty()) {
    SetLastError(code);
  } else {
    platform::fail(code, detail);
  }
  if (module == nullptr) return 0;
  return module->message_box(MsText{text.data(), text.size()},
                             MsText{caption.data(), caption.size()});
}

// The program's boxes come here once it links this loader; the loader loads nothing until a box
// or a dialog needs it.
struct InstallScreenBox {
  InstallScreenBox() { platform::system::set_screen_box(&box_on_screen); }
} g_install_screen_box;

}  // namespace

std::string screen_choice(std::string* why) {
  const std::string chosen = variable("MORROWSET_UI");
  if (!chosen.empty() && chosen != "qt" && chosen != "terminal") {
    refuse(why, ERROR_NOT_SUPPORTED,
           "MORROWSET_UI=" + chosen + " names no renderer this program has (it has: qt, terminal)");
    return {};
  }
  if (chosen == "qt" && !has_display()) {
    refuse(why, ERROR_NOT_SUPPORTED,
           "MORROWSET_UI=qt, but there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return {};
  }
  if (chosen == "terminal" && !has_terminal()) {
    refuse(why, ERROR_NOT_SUPPORTED,
           "MORROWSET_UI=terminal, but standard input and output are not a terminal");
    return {};
  }
  if (chosen.empty() && !has_display() && !has_terminal()) {
    refuse(why, ERROR_NOT_SUPPORTED,
           "no screen to draw on: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) and "
           "standard input and output are not a terminal");
    return {};
  }
  // Unset, a display means the window and a terminal without one the terminal dialog.
  return !chosen.empty() ? chosen : (has_display() ? "qt" : "terminal");
}

const MsRendererModule* screen_renderer(std::string* why) {
  if (g_loaded != nullptr) return g_loaded;
  const std::string name = screen_choice(why);
  if (name.empty()) return nullptr;
  std::string load_why;
  g_loaded = load(name, &load_why);
  // A display named but not usable (DISPLAY left over in an ssh session without X forwarding),
  // with a terminal at hand and no renderer asked for: the dialog goes to the terminal, and
  // says why on a line of its own.
  if (g_loaded == nullptr && name == "qt" && variable("MORROWSET_UI").empty() && has_terminal()) {
    const DWORD code = GetLastError();
    std::string terminal_why;
    g_loaded = load("terminal", &terminal_why);
    if (g_loaded != nullptr) {
      g_notice = "No window: " + load_why;
    } else {
      platform::fail(code, load_why);
    }
  }
  if (g_loaded == nullptr && why != nullptr) *why = load_why;
  return g_loaded;
}

const std::string& screen_notice() { return g_notice; }

const MsRendererModule* loaded_renderer() { return g_loaded; }

}  // namespace platform::ui
