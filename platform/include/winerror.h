// The last-error codes the platform sets. Every failing call sets one.
#pragma once
#include "wintypes.h"

// Gives failing calls a shared vocabulary of DWORD codes, passed through GetLastError and
// SetLastError, and separately tests HRESULT values by sign.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
// Distinct from ERROR_NOT_ENOUGH_MEMORY (8), which LocalAlloc sets; 14 is 0xE, the low word of
// E_OUTOFMEMORY (0x8007000E).
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_FILE_CORRUPT = 1392;
constexpr DWORD ERROR_DATABASE_FAILURE = 4313;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_TRANSACTION_NOT_ACTIVE = 6701;

// Read it straight after the failing call, since a later failure replaces the code.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Whether an HRESULT reports a failure (its sign bit) or a success.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Zero and positive values pass, so a bare error code does too: SUCCEEDED(5) is true although 5 is
// ERROR_ACCESS_DENIED. Compare such codes with ERROR_SUCCESS instead.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
