// Opening the editor with 256 stored entries, from the process's start until the first frame
// is painted: the Qt module loaded, the entries read, dialog 103 built and drawn. Each of the
// runs is a fresh process that ends at its first frame; median and maximum of the wall times.
//   editor_open [runs=10]
#include <cstring>

#include "EditorBench.h"

using namespace bench;

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "open") == 0) return open_editor_until_first_frame();
  require_programs({"morrowset", "morrowset-device"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* screen = use_some_screen();
  Device device;
  const fs::path self = bin_dir() / "editor_open";
  store_editor_entries(self);

  std::vector<double> wall;
  for (int i = 0; i < runs; ++i) {
    const ProgramRun o = run_program(self.string(), {"open"});
    if (o.status != 0) {
      std::fprintf(stderr, "an editor run failed (%d)\n", o.status);
      return 1;
    }
    wall.push_back(o.wall_ms);
  }
  std::printf("editor open to first frame, %d entries, %d runs (Qt platform %s)\n", kEditorEntries,
              runs, screen);
  std::printf("  median %7.2f ms (max %7.2f)   goal: under 150 ms\n", quantile(wall, 0.5),
              quantile(wall, 1));
  return 0;
}
