// The program's resources: dialog 103, the editor, and icon group 101. The dialog is data in
// template order, which is also its tab order (the Tuesday box comes late, as it always has).
#include "commctrl.h"
#include "msres.h"
#include "res/resource.h"
#include "windows.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kTimeEdit = kChild | WS_BORDER | ES_LEFT | ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kTimeSpin = kChild | UDS_WRAP | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr WORD kStatic = static_cast<WORD>(IDC_STATIC);

constexpr const WCHAR* kButton = u"BUTTON";
constexpr const WCHAR* kEdit = u"EDIT";
constexpr const WCHAR* kText = u"STATIC";

// The combo's field does not scroll by itself in the template; the framework's combo scrolls
// anyway, so a long command can be typed whole.
const MS_RESDIALOGITEM kMainItems[] = {
    {IDC_COMMAND, u"COMBOBOX", u"", 7, 17, 147, 61,
     kChild | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {IDC_ENABLED, kButton, u"Enabled", 109, 7, 45, 10, kCheckBox},
    {IDC_HOUR_EDIT, kEdit, u"", 7, 38, 21, 12, kTimeEdit},
    {IDC_HOUR_SPIN, UPDOWN_CLASSW, u"", 13, 38, 11, 12, kTimeSpin | UDS_ALIGNRIGHT},
    {IDC_MINUTE_EDIT, kEdit, u"", 28, 38, 21, 12, kTimeEdit},
    {IDC_MINUTE_SPIN, UPDOWN_CLASSW, u"", 32, 38, 11, 12, kTimeSpin | UDS_ALIGNLEFT},
    {IDC_SUN, kButton, u"", 59, 38, 10, 10, kCheckBox},
    {IDC_MON, kButton, u"", 73, 38, 10, 10, kCheckBox},
    {IDC_WED, kButton, u"", 101, 38, 10, 10, kCheckBox},
    {IDC_THU, kButton, u"", 115, 38, 10, 10, kCheckBox},
    {IDC_FRI, kButton, u"", 129, 38, 10, 10, kCheckBox},
    {IDC_SAT, kButton, u"", 143, 38, 10, 10, kCheckBox},
    {IDC_WAKE, kButton, u"Force device to wakeup ", 7, 53, 94, 10, kCheckBox},
    {IDC_APPLY, kButton, u"Apply", 111, 66, 43, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {IDC_DELETE, kButton, u"Delete", 111, 52, 43, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {kStatic, kText, u"Command to Execute:", 7, 7, 79, 10, kLabel},
    {kStatic, kText, u"Sun", 56, 30, 13, 8, kLabel},
    {kStatic, kText, u"Mon", 70, 30, 14, 8, kLabel},
    {kStatic, kText, u"Tue", 84, 30, 13, 8, kLabel},
    {kStatic, kText, u"Wed", 98, 30, 16, 8, kLabel},
    {kStatic, kText, u"Thu", 115, 30, 13, 8, kLabel},
    {kStatic, kText, u"Fri", 129, 30, 12, 8, kLabel},
    {kStatic, kText, u"Sat", 143, 30, 12, 8, kLabel},
    {kStatic, kText, u"At Time:", 7, 30, 33, 8, kLabel},
    {IDC_TUE, kButton, u"", 87, 38, 10, 10, kCheckBox},
    {IDC_SUSPEND, kButton, u"Suspend if woken up", 7, 63, 81, 10, kCheckBox},
};

const MS_RESDIALOG kDialogs[] = {
    {IDD_MAIN, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_FIXEDSYS, 0, 0, 161, 86,
     u"Morrowset", u"MS Shell Dlg", 8, kMainItems,
     static_cast<WORD>(sizeof kMainItems / sizeof kMainItems[0])},
};

const MS_RESICON kIcons[] = {{IDI_MAIN, "morrowset"}};

const MS_RESOURCETABLE kTable = {kDialogs, 1, kIcons, 1};

// Everything is linked into the executable, so its table is the executable's resources.
[[maybe_unused]] const BOOL g_registered =
    MsRegisterResourceTable(GetModuleHandleW(nullptr), &kTable);

}  // namespace
