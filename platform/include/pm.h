// System power states.
#pragma once
#include "wintypes.h"

constexpr DWORD POWER_STATE_ON = 0x00010000;
constexpr DWORD POWER_STATE_OFF = 0x00020000;
constexpr DWORD POWER_STATE_CRITICAL = 0x00040000;
constexpr DWORD POWER_STATE_BOOT = 0x00080000;
constexpr DWORD POWER_STATE_IDLE = 0x00100000;
constexpr DWORD POWER_STATE_SUSPEND = 0x00200000;
constexpr DWORD POWER_STATE_UNATTENDED = 0x00400000;
constexpr DWORD POWER_STATE_RESET = 0x00800000;
constexpr DWORD POWER_FORCE = 0x00001000;

// Writes the current state's name (at most dwBufChars code units with the terminator) and its
// POWER_STATE_* flag. ERROR_SUCCESS, or an error code (also set as the last error).
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags);
// Moves the device to the state named by psState or, when it is null, given by StateFlags.
DWORD SetSystemPowerState(LPCWSTR psState, DWORD StateFlags, DWORD Options);
