// Opening the editor with 256 stored entries as a user's screen sees it: from the exec of
// `morrowset` to the first frame of its window drawn on an X server, watched from outside over
// the X protocol (the window's map, then its pixels until they are more than the one colour a
// window shows before it draws). Without a display it starts Xvfb (black root, so an undrawn
// window is one colour) and uses that. Each run is a fresh process, ended once it has drawn;
// median and maximum of the wall times.
//   editor_open [runs=10]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "EditorBench.h"

using namespace bench;

namespace {

using Clock = std::chrono::steady_clock;

// An X server of this bench's own when there is none: Xvfb on the first free display number.
class OwnServer {
 public:
  OwnServer() {
    if (std::getenv("DISPLAY") != nullptr) return;
    for (int display = 90; display < 120; ++display) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
      if (fs::exists(socket)) continue;
      std::string program = "Xvfb", name = ":" + std::to_string(display), screen = "-screen",
                  zero = "0", size = "1024x768x24", tcp = "-nolisten", no = "tcp", br = "-br";
      char* argv[] = {program.data(), name.data(), screen.data(), zero.data(), size.data(),
                      tcp.data(), no.data(), br.data(), nullptr};
      if (::posix_spawnp(&m_pid, "Xvfb", nullptr, nullptr, argv, environ) != 0) {
        die("no display and no Xvfb to start (apt-get install xvfb)");
      }
      if (!wait_until([&] { return fs::exists(socket); }, std::chrono::seconds(10))) {
        die("Xvfb did not start on " + name);
      }
      ::setenv("DISPLAY", name.c_str(), 1);
      m_name = name;
      return;
    }
    die("no free display number for Xvfb");
  }
  ~OwnServer() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    (void)::waitpid(m_pid, nullptr, 0);
  }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;
  const std::string& name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

// Whether the window's pixels are more than one colour: something has been drawn in it.
bool drawn(xcb_connection_t* x, xcb_window_t window, std::uint16_t width, std::uint16_t height) {
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
  if (image == nullptr) return false;
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
  const int words = xcb_get_image_data_length(image) / 4;
  bool several = false;
  for (int i = 1; i < words && !several; ++i) several = data[i] != data[0];
  std::free(image);
  return several;
}

// One run: exec to the first drawn frame of the window it maps, in ms.
double time_once(xcb_connection_t* x, xcb_window_t root, const std::string& morrowset) {
  std::string program = morrowset;
  char* argv[] = {program.data(), nullptr};
  const auto begin = Clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    die("cannot run " + program);
  }
  const auto limit = begin + std::chrono::seconds(20);
  xcb_window_t window = XCB_NONE;
  std::uint16_t width = 0, height = 0;
  double ms = -1;
  while (Clock::now() < limit && ms < 0) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY && window == XCB_NONE) {
        window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
        if (geometry != nullptr) {
          width = geometry->width;
          height = geometry->height;
          std::free(geometry);
        }
      }
      std::free(event);
    }
    if (window != XCB_NONE && width > 0 && drawn(x, window, width, height)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      break;
    }
    if (window == XCB_NONE) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  (void)root;
  if (ms < 0) die("the editor's window was not drawn within 20 s");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const OwnServer server;
  ::unsetenv("QT_QPA_PLATFORM");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("MORROWSET_UI", "qt", 1);
  Device device;
  const fs::path morrowset = bin_dir() / "morrowset";
  store_editor_entries(morrowset);

  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) die("cannot connect to the X server");
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  // Every top-level window's map, whoever's.
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  std::vector<double> wall;
  for (int i = 0; i < runs; ++i) wall.push_back(time_once(x, root, morrowset.string()));
  xcb_disconnect(x);
  std::printf(
      "editor open, exec to the first frame drawn on the X server, %d entries, %d runs (%s)\n",
      kEditorEntries, runs,
      server.name().empty() ? "the session's display" : ("Xvfb " + server.name()).c_str());
  std::printf("  median %7.2f ms (max %7.2f)   goal: under 150 ms\n", quantile(wall, 0.5),
              quantile(wall, 1));
  return 0;
}
