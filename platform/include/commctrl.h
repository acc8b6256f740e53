// The common controls the dialogs use: the up-down control, its styles and its messages.
#pragma once
#include "winuser.h"

// The window class of an up-down control in a dialog template.
inline constexpr const WCHAR* UPDOWN_CLASSW = u"msctls_updown32";

constexpr DWORD UDS_WRAP = 0x0001;
constexpr DWORD UDS_SETBUDDYINT = 0x0002;
constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
constexpr DWORD UDS_ALIGNLEFT = 0x0008;
constexpr DWORD UDS_AUTOBUDDY = 0x0010;
constexpr DWORD UDS_ARROWKEYS = 0x0020;
constexpr DWORD UDS_HORZ = 0x0040;
constexpr DWORD UDS_NOTHOUSANDS = 0x0080;

constexpr int UD_MAXVAL = 0x7FFF;
constexpr int UD_MINVAL = -UD_MAXVAL;

// wParam 0, lParam MAKELPARAM(maximum, minimum); the maximum may lie below the minimum.
constexpr UINT UDM_SETRANGE = WM_USER + 101;
// The range as UDM_SETRANGE takes it: the maximum in the low word, the minimum in the high word.
constexpr UINT UDM_GETRANGE = WM_USER + 102;
// wParam 0, lParam the new position, clamped to the range; returns the previous position. With
// UDS_SETBUDDYINT the buddy's text becomes the position in decimal.
constexpr UINT UDM_SETPOS = WM_USER + 103;
// Re-reads the buddy's text: the position in the low word, and a non-zero high word when there
// is no buddy or its text is not a number within the range (the position is then kept).
constexpr UINT UDM_GETPOS = WM_USER + 104;
constexpr UINT UDM_SETBUDDY = WM_USER + 105;
constexpr UINT UDM_GETBUDDY = WM_USER + 106;
