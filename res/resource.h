// The program's resource identifiers: its dialog, its icon group and the dialog's controls.
#pragma once

constexpr int IDD_MAIN = 103;
constexpr int IDI_MAIN = 101;

constexpr int IDC_COMMAND = 1002;
constexpr int IDC_APPLY = 1003;
constexpr int IDC_DELETE = 1005;
constexpr int IDC_SUN = 1010;
constexpr int IDC_HOUR_EDIT = 1011;
constexpr int IDC_WAKE = 1012;
constexpr int IDC_ENABLED = 1013;
constexpr int IDC_MON = 1014;
constexpr int IDC_TUE = 1015;
constexpr int IDC_WED = 1016;
constexpr int IDC_THU = 1017;
constexpr int IDC_FRI = 1018;
constexpr int IDC_SAT = 1019;
constexpr int IDC_MINUTE_EDIT = 1020;
constexpr int IDC_HOUR_SPIN = 1021;
constexpr int IDC_MINUTE_SPIN = 1022;
constexpr int IDC_SUSPEND = 1023;
// Labels that the program never addresses.
constexpr int IDC_STATIC = 65535;
