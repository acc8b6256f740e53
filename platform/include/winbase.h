// Time, memory, handles, processes and the module name.
#pragma once
#include "wintypes.h"

// --- Time -------------------------------------------------------------------------------------
// The device's current local time: the host clock plus the device clock offset, in the
// device's time zone, which every program of the device takes at its start whatever TZ it was
// started with.
void GetLocalTime(LPSYSTEMTIME lpSystemTime);
// Proleptic Gregorian conversions, 100-ns units since 1601-01-01. wDayOfWeek is ignored on input
// and set on output. An invalid field gives FALSE and ERROR_INVALID_PARAMETER; the output is then
// left untouched.
[[nodiscard]] BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
[[nodiscard]] BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// -1, 0 or 1 as the first time is earlier than, equal to or later than the second.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// --- Memory -----------------------------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
// A block of uBytes (zero-filled with LMEM_ZEROINIT), or null with ERROR_NOT_ENOUGH_MEMORY.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// Null on success; the block itself when it was not one of ours (ERROR_INVALID_HANDLE).
HLOCAL LocalFree(HLOCAL hMem);

// --- Handles, waiting, sleeping ---------------------------------------------------------------
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// What a call that makes a kernel-like object (a transaction) gives on failure.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
[[nodiscard]] BOOL CloseHandle(HANDLE hObject);
// WAIT_OBJECT_0 once a process handle's process has ended, WAIT_TIMEOUT after dwMilliseconds.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
void Sleep(DWORD dwMilliseconds);

// --- Processes --------------------------------------------------------------------------------
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

// Starts lpApplicationName (device path; without a separator it is looked up in PATH) with
// lpCommandLine as its arguments alone, split by the C run-time's rules. FALSE with
// ERROR_FILE_NOT_FOUND or ERROR_ACCESS_DENIED / ERROR_BAD_EXE_FORMAT when it cannot start.
[[nodiscard]] BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                  LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                  LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                  DWORD dwCreationFlags, LPVOID lpEnvironment,
                                  LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                                  LPPROCESS_INFORMATION lpProcessInformation);

// --- Module -----------------------------------------------------------------------------------
// The device form of the running executable's path (backslashes), truncated to nSize - 1 code
// units and terminated; returns the number of code units written without the terminator, or
// nSize with ERROR_INSUFFICIENT_BUFFER when the path was cut.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// The handle of a loaded module. Only the running executable is known: a null name gives its
// handle (never null); any other name gives null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName);

// --- Error text -------------------------------------------------------------------------------
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
// With FORMAT_MESSAGE_FROM_SYSTEM: one line for the error dwMessageId, terminated, in at most
// nSize code units (cut to fit). For the thread's last error it says what failed, as the failing
// call described it. Returns the units written without the terminator; 0 with
// ERROR_INVALID_PARAMETER for other flags, a source, arguments or no buffer.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                     LPWSTR lpBuffer, DWORD nSize, void* Arguments);
