// CMainDlg: the schedule editor, dialog 103. The controls show the current entry of the list it
// owns; they are written back into that entry when the user moves to another one and on Apply,
// and the notification database changes only on Apply.
#pragma once
#include "afxwin.h"
#include "schedule/ScheduleNode.h"

class CMainDlg : public CDialog {
  DECLARE_DYNAMIC(CMainDlg)

 public:
  CScheduleNode* m_current;  // the entry the controls show, or null
  CScheduleNode* m_head;     // owned: the whole list

  // Dialog 103 with pParent; no list yet.
  explicit CMainDlg(CWnd* pParent = nullptr);
  // Frees the whole list.
  ~CMainDlg() override;

  DECLARE_MESSAGE_MAP()

 public:
  // Sets the time ranges, loads the stored entries, and shows the first one if there is one.
  // Does not call CDialog's: TRUE gives the focus to the first control, the command box.
  BOOL OnInitDialog() override;

  // The command box holds one item for each entry, in list order, then "Add New...".
  void FillCommandList();
  // The current entry's days, options, hour and minute into the controls; nothing without one.
  void EntryToControls();
  // The controls back into the current entry, clearing its marker bits; nothing without one.
  // An hour above 23 or a minute above 59 typed into its field is stored as 23 or 59, an empty
  // field keeps the entry's value; either way the time fields then show what the entry holds.
  void ControlsToEntry();

  void OnCbnSelchangeCommand();
  void OnCbnEditchangeCommand();
  void OnBnClickedApply();
  void OnBnClickedDelete();
};
