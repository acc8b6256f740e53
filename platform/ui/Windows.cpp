// The window handles of running dialogs and the Win32 calls on them.
#include "platform/ui/Windows.h"

#include <map>
#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::ui {

namespace {

// Keeps the table of live window handles and routes the Win32 calls through it. attach_windows
// enters a dialog and its controls, and detach_windows takes them out again. The calls pass a
// handle through live_window before they use its fields, so one kept after its dialog ended fails
// with an error instead of reaching the model. SendMessageW then picks the receiver by the
// handle's index: negative for the dialog itself, otherwise the control's position in the model.
struct Entry {
  CWnd* object = nullptr;  // the dialog's own object, or the control's below
  std::unique_ptr<CWnd> owned;
};

std::map<HWND, Entry>& live() {
  static std::map<HWND, Entry> windows;
  return windows;
}

}  // namespace

void attach_windows(DialogModel& model, CWnd& dialog) {
  // Only object is set here: the dialog belongs to the caller, and erasing the entry must not free
  // it.
  live()[model.handle()].object = &dialog;
  for (int i = 0; i < static_cast<int>(model.controls().size()); ++i) {
    Entry& entry = live()[model.handle(i)];
    entry.owned = std::make_unique<CWnd>();
    entry.owned->m_hWnd = model.handle(i);
    entry.object = entry.owned.get();
  }
}

void detach_windows(DialogModel& model) {
  // Needs the model with the same controls it had at attach_windows, or entries stay behind.
  // Pointers got from object_of for the controls dangle afterwards.
  live().erase(model.handle());
  for (int i = 0; i < static_cast<int>(model.controls().size()); ++i) live().erase(model.handle(i));
}

HWND__* live_window(HWND hWnd) {
  // The handle is only compared as a key, not dereferenced, so a stale one can be tested.
  if (hWnd == nullptr || live().count(hWnd) == 0) {
    platform::fail(ERROR_INVALID_WINDOW_HANDLE, "not the window of a running dialog");
    return nullptr;
  }
  return hWnd;
}

CWnd* object_of(HWND hWnd) {
  const auto found = live().find(hWnd);
  return found != live().end() ? found->second.object : nullptr;
}

}  // namespace platform::ui

using platform::ui::live_window;

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND__* window = live_window(hWnd);
  if (window == nullptr) return 0;
  if (window->index < 0) return window->model->send_dialog(Msg, wParam, lParam);
  return window->model->send(window->index, Msg, wParam, lParam);
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  HWND__* window = live_window(hDlg);
  if (window == nullptr) return nullptr;
  const int index = window->model->find(nIDDlgItem);
  if (index < 0) {
    platform::fail(ERROR_CONTROL_ID_NOT_FOUND,
                   "the dialog has no control " + std::to_string(nIDDlgItem));
    return nullptr;
  }
  return window->model->handle(index);
}

int GetDlgCtrlID(HWND hWnd) {
  HWND__* window = live_window(hWnd);
  // The dialog's own window also answers 0, but without setting an error.
  if (window == nullptr || window->index < 0) return 0;
  return window->model->control(window->index).id;
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  const HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item != nullptr ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

// SendMessageW checks the window: a dead one answers 0 with the last error set.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (lpString == nullptr || nMaxCount <= 0) {
    platform::fail(ERROR_INVALID_PARAMETER, "no room for the window text");
    return 0;
  }
  // SendMessageW answers 0 for a dead window without touching the buffer, so the caller must
  // already have an empty string.
  lpString[0] = 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) {
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  HWND__* window = live_window(hDlg);
  if (window == nullptr || window->index >= 0) {
    // For a null window live_window has already set the error; this covers the live handle of a
    // control.
    if (window != nullptr) platform::fail(ERROR_INVALID_WINDOW_HANDLE, "not a dialog");
    return FALSE;
  }
  window->model->end(nResult);
  return TRUE;
}
