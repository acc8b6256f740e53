// The windows of running dialogs: which handles are alive, and the CWnd objects that stand for
// them.
#pragma once
#include "afxwin.h"
#include "platform/ui/ControlModel.h"

namespace platform::ui {

// Makes the dialog's window and its controls' windows alive, with dialog as the dialog's object.
void attach_windows(DialogModel& model, CWnd& dialog);
// Ends their life: the handles become invalid and the controls' CWnd objects are freed.
void detach_windows(DialogModel& model);
// The live window behind hWnd, or null with ERROR_INVALID_WINDOW_HANDLE.
HWND__* live_window(HWND hWnd);
CWnd* object_of(HWND hWnd);

}  // namespace platform::ui
