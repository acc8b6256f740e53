// CMainDlg's four commands: choose or add an entry, type its command, Apply, Delete.
#include "editor/MainDlg.h"
#include "res/resource.h"
#include "store/NotificationStore.h"

namespace {

void CopyCommand(WCHAR* target, const WCHAR* text) {
  wcsncpy(target, text, SCHED_COMMAND_SIZE - 1);
  target[SCHED_COMMAND_SIZE - 1] = 0;
}

// An empty entry at the end of the list (its head when the list is empty), made current.
bool AddEmptyEntry(CScheduleNode*& head, CScheduleNode*& current) {
  CScheduleNode* added = AppendEntry(head);
  if (added == nullptr) {
    return false;
  }
  if (head == nullptr) {
    head = added;
  }
  current = added;
  return true;
}

}  // namespace

void CMainDlg::OnCbnSelchangeCommand() {
  ControlsToEntry();
  const auto selected = static_cast<int>(SendDlgItemMessage(IDC_COMMAND, CB_GETCURSEL, 0, 0));
  const auto count = static_cast<int>(SendDlgItemMessage(IDC_COMMAND, CB_GETCOUNT, 0, 0));
  if (selected == count - 1) {
    if (!AddEmptyEntry(m_head, m_current)) {
      return;
    }
    FillCommandList();
    const auto items = SendDlgItemMessage(IDC_COMMAND, CB_GETCOUNT, 0, 0);
    SendDlgItemMessage(IDC_COMMAND, CB_SETCURSEL, static_cast<WPARAM>(items - 2), 0);
  } else {
    // No selection (CB_ERR) gives the head too.
    m_current = EntryAt(m_head, selected);
  }
  EntryToControls();
}

void CMainDlg::OnCbnEditchangeCommand() {
  WCHAR text[SCHED_COMMAND_SIZE] = {};
  CWnd* command = GetDlgItem(IDC_COMMAND);
  if (command == nullptr) {
    return;
  }
  command->GetWindowText(text, SCHED_COMMAND_SIZE);
  const auto selection = static_cast<DWORD>(SendDlgItemMessage(IDC_COMMAND, CB_GETEDITSEL, 0, 0));
  if (m_current != nullptr) {
    const int index = IndexOf(m_current);
    SendDlgItemMessage(IDC_COMMAND, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    SendDlgItemMessage(IDC_COMMAND, CB_INSERTSTRING, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(text));
    CopyCommand(m_current->m_command, text);
  } else {
    if (!AddEmptyEntry(m_head, m_current)) {
      return;
    }
    CopyCommand(m_current->m_command, text);
    FillCommandList();
  }
  // Rebuilding the list emptied the field.
  command->SetWindowText(text);
  const WORD caret = HIWORD(selection);
  SendDlgItemMessage(IDC_COMMAND, CB_SETEDITSEL, 0, MAKELPARAM(caret, caret));
}

void CMainDlg::OnBnClickedApply() {
  ControlsToEntry();
  (void)ClearTriggers(TRUE);
  // An entry without weekday is refused silently; a refused registration has shown its message.
  for (const CScheduleNode* node = m_head; node != nullptr; node = node->m_next) {
    (void)CreateTrigger(*node, FALSE);
  }
}

void CMainDlg::OnBnClickedDelete() {
  if (m_current == nullptr) {
    return;
  }
  m_head = RemoveEntry(m_current);
  m_current = nullptr;
  FillCommandList();
}
