// The Qt tests' main: Qt draws off screen here whatever display the machine has, and the window
// is asked for by name, so a missing one fails instead of being skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(MORROWSET_SANITIZE) && defined(MORROWSET_LSAN_SUPPRESSIONS)
// LeakSanitizer's own hook: Qt and fontconfig keep caches for the process's life, listed
// narrowly in the suppressions file beside this one.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" MORROWSET_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("MORROWSET_UI", "qt", 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
