// Choosing the screen renderer: every refusal is one line naming what is missing, with the last
// error set, and nothing is loaded. The choice is read from the environment each time, so it
// holds whatever the other tests of this process loaded before.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Error.h"
#include "platform/ui/ScreenRenderer.h"
#include "tests/support/EnvGuard.h"
#include "winerror.h"

namespace {

using morrowset::test::EnvGuard;

TEST(ScreenRenderer, RefusesWithOneLineNamingWhatIsMissing) {
  const MsRendererModule* const loaded = platform::ui::loaded_renderer();
  struct Row {
    const char* label;
    const char* ui;        // MORROWSET_UI, null for unset
    std::string expected;  // the start of the line
  };
  const Row rows[] = {
      {"no display, nothing asked for", nullptr, "no screen to draw on: no display"},
      // Asked for the window by name: the line says that it was asked for.
      {"the window forced without a display", "qt", "MORROWSET_UI=qt, but there is no display"},
      {"the terminal forced without a terminal", "terminal",
       "MORROWSET_UI=terminal, but standard input and output are not a terminal"},
      {"a renderer this program does not have", "curses",
       "MORROWSET_UI=curses names no renderer this program has (it has: qt, terminal)"},
  };
  const EnvGuard x("DISPLAY", nullptr);
  const EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
  const EnvGuard qt("QT_QPA_PLATFORM", nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const EnvGuard ui("MORROWSET_UI", row.ui);
    SetLastError(ERROR_SUCCESS);
    std::string why;
    EXPECT_EQ(platform::ui::screen_choice(&why), "");
    EXPECT_EQ(why.rfind(row.expected, 0), 0u) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(platform::last_error_detail(), why);
    EXPECT_EQ(platform::ui::loaded_renderer(), loaded);
  }
}

}  // namespace
