// CWnd: a window of a running dialog, as the class library wraps it.
#include "afxwin.h"
#include "platform/client/CommandBatch.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/Windows.h"

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr || platform::ui::live_window(hWnd) == nullptr) return nullptr;
  return platform::ui::object_of(hWnd);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCWSTR lpszString) { (void)::SetWindowTextW(m_hWnd, lpszString); }

int CWnd::GetWindowText(LPWSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

void CWnd::SetDlgItemText(int nID, LPCWSTR lpszString) {
  const HWND item = ::GetDlgItem(m_hWnd, nID);
  if (item != nullptr) (void)::SetWindowTextW(item, lpszString);
}

int CWnd::GetDlgItemText(int nID, LPWSTR lpStr, int nMaxCount) const {
  if (lpStr != nullptr && nMaxCount > 0) lpStr[0] = 0;
  const HWND item = ::GetDlgItem(m_hWnd, nID);
  return item != nullptr ? ::GetWindowTextW(item, lpStr, nMaxCount) : 0;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  const UINT id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  // Declared first, ended last: the command's boxes come once its changes are stored.
  const platform::system::HeldBoxes boxes;
  platform::client::CommandBatch batch;
  const BOOL handled = OnCmdMsg(id, code);
  if (batch.end() == platform::client::CommandBatch::Outcome::Unseen) {
    // Nothing of the command was stored, yet every call told it otherwise. Run again with each
    // notification call failing as the commit did, it says so the way it says a call failed,
    // and its other effects, made from the dialog's state, come out as they did.
    batch.refuse();
    (void)OnCmdMsg(id, code);
  }
  return handled;
}
