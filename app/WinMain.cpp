// The program's entry point: the editor without arguments, the schedule as text with --export or
// --import, otherwise a scheduled run.
#include "afxwin.h"
#include "app/EditorMode.h"
#include "app/ScheduleOptions.h"
#include "app/ScheduledRun.h"
#include "windows.h"

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int) {
  // There is no application object: the dialog template is loaded through these.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  state->m_hCurrentInstanceHandle = hInstance;
  state->m_hCurrentResourceHandle = hInstance;
  if (IsScheduleOption(lpCmdLine)) {
    return RunScheduleOption(lpCmdLine);
  }
  if (lpCmdLine != nullptr && lpCmdLine[0] != 0) {
    ScheduledRun(lpCmdLine);
    return 0;
  }
  return RunEditor();
}
