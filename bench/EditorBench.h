// What the editor's benchmarks share: a device holding 256 entries of the bench's own program,
// and a screen that needs no display.
#pragma once
#include <cstdlib>

#include "afxwin.h"
#include "bench/BenchSupport.h"
#include "editor/MainDlg.h"
#include "platform/core/Clock.h"
#include "platform/ui/DialogHost.h"

namespace bench {

constexpr int kEditorEntries = 256;

// Registers kEditorEntries entries, every day at varied times, for the program at `self`: the
// editor started as that program reads them back as its own.
inline void store_editor_entries(const fs::path& self) {
  const std::u16string application = device_path(self);
  // A year ahead: the device's service never fires them while the bench runs.
  const SYSTEMTIME start =
      platform::core::to_local(platform::core::DeviceClock::now() + std::chrono::days{365});
  for (int i = 0; i < kEditorEntries; ++i) {
    const std::u16string command =
        u"\\usr\\bin\\job-" + platform::core::to_device(std::to_string(i));
    const CScheduleEntry e =
        daily_entry(SCHED_ENABLED, static_cast<BYTE>(i % 24), static_cast<BYTE>(i % 60), command);
    (void)register_notification(application, arguments_of(e), start);
  }
}

// Draws off screen when the machine has no display, so the figures come without an X server.
inline const char* use_some_screen() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  ::setenv("MORROWSET_UI", "qt", 1);
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa != nullptr ? qpa : (std::getenv("DISPLAY") != nullptr ? "xcb" : "wayland");
}

}  // namespace bench
