// CMainDlg: construction, the message map, initialisation, and the field mapping.
#include "editor/MainDlg.h"

#include "res/resource.h"
#include "store/NotificationStore.h"

namespace {

struct CBitControl {
  int m_id;
  BYTE m_bit;
};

// In the order EntryToControls sets them.
constexpr CBitControl kDayBoxes[] = {
    {IDC_SUN, 0x01}, {IDC_MON, 0x02}, {IDC_TUE, 0x04}, {IDC_WED, 0x08},
    {IDC_THU, 0x10}, {IDC_FRI, 0x20}, {IDC_SAT, 0x40},
};
constexpr CBitControl kOptionBoxes[] = {
    {IDC_ENABLED, SCHED_ENABLED}, {IDC_WAKE, SCHED_WAKE}, {IDC_SUSPEND, SCHED_SUSPEND}};

constexpr BYTE kLastHour = 23;
constexpr BYTE kLastMinute = 59;

}  // namespace

IMPLEMENT_DYNAMIC(CMainDlg, CDialog)

BEGIN_MESSAGE_MAP(CMainDlg, CDialog)
ON_CBN_SELCHANGE(IDC_COMMAND, OnCbnSelchangeCommand)
ON_BN_CLICKED(IDC_APPLY, OnBnClickedApply)
ON_BN_CLICKED(IDC_DELETE, OnBnClickedDelete)
ON_CBN_EDITCHANGE(IDC_COMMAND, OnCbnEditchangeCommand)
END_MESSAGE_MAP()

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent), m_current(nullptr), m_head(nullptr) {}

CMainDlg::~CMainDlg() { delete m_head; }

BOOL CMainDlg::OnInitDialog() {
  SendDlgItemMessage(IDC_HOUR_SPIN, UDM_SETRANGE, 0, MAKELPARAM(kLastHour, 0));
  SendDlgItemMessage(IDC_MINUTE_SPIN, UDM_SETRANGE, 0, MAKELPARAM(kLastMinute, 0));
  m_head = LoadEntries();
  FillCommandList();
  if (m_head != nullptr) {
    SendDlgItemMessage(IDC_COMMAND, CB_SETCURSEL, 0, 0);
    m_current = m_head;
    EntryToControls();
  }
  return TRUE;
}

void CMainDlg::FillCommandList() {
  SendDlgItemMessage(IDC_COMMAND, CB_RESETCONTENT, 0, 0);
  for (const CScheduleNode* node = m_head; node != nullptr; node = node->m_next) {
    SendDlgItemMessage(IDC_COMMAND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(node->m_command));
  }
  SendDlgItemMessage(IDC_COMMAND, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Add New..."));
}

void CMainDlg::EntryToControls() {
  if (m_current == nullptr) {
    return;
  }
  for (const CBitControl& box : kDayBoxes) {
    const bool set = (m_current->m_days & box.m_bit) != 0;
    SendDlgItemMessage(box.m_id, BM_SETCHECK, set ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  for (const CBitControl& box : kOptionBoxes) {
    const bool set = (m_current->m_flags & box.m_bit) != 0;
    SendDlgItemMessage(box.m_id, BM_SETCHECK, set ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  SendDlgItemMessage(IDC_HOUR_SPIN, UDM_SETPOS, 0, MAKELPARAM(m_current->m_hour, 0));
  SendDlgItemMessage(IDC_MINUTE_SPIN, UDM_SETPOS, 0, MAKELPARAM(m_current->m_minute, 0));
}

namespace {

// The low byte of the up-down's position, as it reads its buddy. When the buddy holds a number
// beyond the last value (typed: the field takes digits only), the last value instead, so that
// a stored time is always in range.
BYTE ReadTime(const CWnd& dialog, int spinId, int editId, BYTE last) {
  const LRESULT pos = dialog.SendDlgItemMessage(spinId, UDM_GETPOS, 0, 0);
  if (HIWORD(static_cast<ULONG_PTR>(pos)) == 0) {
    return LOBYTE(static_cast<ULONG_PTR>(pos));
  }
  WCHAR text[8] = {};
  dialog.GetDlgItemText(editId, text, 8);
  DWORD value = 0;
  bool digits = false;
  for (const WCHAR* unit = text; *unit != 0; ++unit) {
    if (*unit < u'0' || *unit > u'9') {
      return LOBYTE(static_cast<ULONG_PTR>(pos));
    }
    value = value * 10 + static_cast<DWORD>(*unit - u'0');
    digits = true;
  }
  return digits && value > last ? last : LOBYTE(static_cast<ULONG_PTR>(pos));
}

}  // namespace

void CMainDlg::ControlsToEntry() {
  if (m_current == nullptr) {
    return;
  }
  BYTE days = 0;
  for (const CBitControl& box : kDayBoxes) {
    if (SendDlgItemMessage(box.m_id, BM_GETCHECK, 0, 0) != 0) {
      days |= box.m_bit;
    }
  }
  BYTE flags = 0;
  for (const CBitControl& box : kOptionBoxes) {
    if (SendDlgItemMessage(box.m_id, BM_GETCHECK, 0, 0) != 0) {
      flags |= box.m_bit;
    }
  }
  m_current->m_days = days;
  m_current->m_flags = flags;
  m_current->m_hour = ReadTime(*this, IDC_HOUR_SPIN, IDC_HOUR_EDIT, kLastHour);
  m_current->m_minute = ReadTime(*this, IDC_MINUTE_SPIN, IDC_MINUTE_EDIT, kLastMinute);
  // A value typed out of range was clamped and an empty field read as the last position: the
  // fields show what the entry now holds, which is what Apply stores.
  SendDlgItemMessage(IDC_HOUR_SPIN, UDM_SETPOS, 0, MAKELPARAM(m_current->m_hour, 0));
  SendDlgItemMessage(IDC_MINUTE_SPIN, UDM_SETPOS, 0, MAKELPARAM(m_current->m_minute, 0));
}
