// What the editor's benchmarks share: a device holding 256 entries of the bench's own program,
// and a screen that needs no display.
#pragma once
#include <cstdlib>

#include "ScheduledRunBench.h"
#include "afxwin.h"

namespace bench {

constexpr int kEditorEntries = 256;

// Registers kEditorEntries entries, every day at varied times, for the program at `self`: the
// editor started as that program reads them back as its own.
inline void StoreEditorEntries(const fs::path& self) {
  const std::u16string application = DevicePath(self);
  for (int i = 0; i < kEditorEntries; ++i) {
    const std::u16string command = u"\\usr\\bin\\job-" + platform::text::to_device(std::to_string(i));
    const CScheduleEntry e =
        Entry(SCHED_ENABLED, static_cast<BYTE>(i % 24), static_cast<BYTE>(i % 60), command);
    Register(application, ArgumentsOf(e), SYSTEMTIME{2030, 1, 0, 7, 7, 30, 0, 0});
  }
}

// Draws off screen when the machine has no display, so the figures come without an X server.
inline const char* UseSomeScreen() {
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  ::setenv("MORROWSET_UI", "qt", 1);
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa != nullptr ? qpa : (std::getenv("DISPLAY") != nullptr ? "xcb" : "wayland");
}

}  // namespace bench
