// The editor mode: the dialog, or one line saying why it cannot open.
#include "app/EditorMode.h"

#include "app/ErrorLine.h"
#include "editor/MainDlg.h"
#include "windows.h"

int RunEditor() {
  CMainDlg dialog(nullptr);
  if (dialog.DoModal() != -1) {
    return 0;
  }
  ErrorLine("the editor cannot open: " + LastErrorText());
  return 1;
}
