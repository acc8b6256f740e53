// Apply with 256 entries in the editor's list: the push of the Apply button through the dialog
// (BM_CLICK, BN_CLICKED, the handler), which clears the program's notifications and registers
// every entry again. Timed in a shown editor, once per run; median and maximum.
//   editor_apply [runs=10]
#include <chrono>

#include "EditorBench.h"
#include "editor/MainDlg.h"
#include "platform/ui/DialogHost.h"
#include "res/resource.h"

namespace {

using namespace bench;

CMainDlg* g_dialog = nullptr;
int g_runs = 10;
std::vector<double> g_wall;
bool g_stored_all = false;

// Runs once the editor's first frame is on the screen, from inside the dialog's loop.
void ApplyRuns() {
  for (int i = 0; i < g_runs; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    (void)g_dialog->SendDlgItemMessage(IDC_APPLY, BM_CLICK, 0, 0);
    const auto end = std::chrono::steady_clock::now();
    g_wall.push_back(std::chrono::duration<double, std::milli>(end - begin).count());
  }
  auto keys = platform::notify::shared()->keys();
  g_stored_all = keys && keys->size() == static_cast<std::size_t>(kEditorEntries);
  g_dialog->EndDialog(IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device"});
  g_runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const char* screen = use_some_screen();
  Device device;
  store_editor_entries(bin_dir() / "editor_apply");

  AfxSetResourceHandle(GetModuleHandleW(nullptr));
  platform::ui::set_first_paint_observer(&ApplyRuns);
  CMainDlg dialog(nullptr);
  g_dialog = &dialog;
  if (dialog.DoModal() == -1 || g_wall.empty()) {
    std::fprintf(stderr, "the editor did not open (error %u)\n", GetLastError());
    return 1;
  }
  if (!g_stored_all) {
    std::fprintf(stderr, "Apply did not store the %d entries\n", kEditorEntries);
    return 1;
  }
  std::printf("editor Apply of %d entries, %d runs (Qt platform %s)\n", kEditorEntries, g_runs,
              screen);
  std::printf("  median %7.2f ms (max %7.2f)   goal: under 100 ms\n", quantile(g_wall, 0.5),
              quantile(g_wall, 1));
  return 0;
}
