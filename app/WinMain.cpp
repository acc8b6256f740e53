// The program's entry point: the editor without arguments, otherwise a scheduled run.
#include "app/EditorMode.h"
#include "app/ModuleState.h"
#include "app/ScheduledRun.h"
#include "windows.h"

int WinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR lpCmdLine, int) {
  SetModuleInstance(hInstance);
  if (lpCmdLine != nullptr && lpCmdLine[0] != 0) {
    ScheduledRun(lpCmdLine);
  } else {
    RunEditor();
  }
  return 0;
}
