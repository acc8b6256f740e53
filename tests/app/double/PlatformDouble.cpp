// The recording platform double: every surface call of the scheduled run, as one object file, so
// that none of the real platform's definitions of these calls is linked beside it.
#include "tests/app/double/PlatformDouble.h"

#include <cstdio>
#include <cstring>

#include "notify.h"
#include "pm.h"

namespace morrowset::test::fake {
namespace {

// Implements the platform functions as ordinary definitions that append a line to one shared
// record and answer from one shared script. A call is recorded before its outcome is decided, so
// failed calls appear too, with in-out arguments as the caller passed them. The notification
// functions also work on the script's list: registering adds to it, clearing erases from it, and
// reading copies out of it. Tests call reset first, then adjust the script, run the code and
// compare calls(). Nothing here locks, so the state suits a single thread.
Script& scriptRecord() {
  static Script s;
  return s;
}

std::vector<std::string>& callRecord() {
  static std::vector<std::string> c;
  return c;
}

void record(std::string line) { callRecord().push_back(std::move(line)); }

// Upper-case digits without padding, so 0x1000 prints as 0x1000 and zero as 0x0; expected lines
// must use the same form.
std::string hex(std::uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lX", static_cast<unsigned long>(value));
  return text;
}

// Turns known handle values into stable names. For example 0x9064 is 0x9000 + 100 and prints as
// notification#100. Both ends of the range are excluded, so numbers 1 to 4095 are named and other
// values print in hex.
std::string showHandle(HANDLE h) {
  if (h == nullptr) return "null";
  if (h == kProcess) return "process";
  if (h == kThread) return "thread";
  const auto value = reinterpret_cast<std::uintptr_t>(h);
  if (value > kNotificationBase && value < kNotificationBase + 0x1000) {
    return "notification#" + std::to_string(value - kNotificationBase);
  }
  return hex(value);
}

// Real addresses differ from run to run, so only null or not null is shown.
std::string showPointer(const void* p) { return p == nullptr ? "null" : "ptr"; }

// Null prints without quotes, which keeps it distinct from the text "null". Other text must end
// with a zero unit.
std::string quoted(const WCHAR* text) {
  return text == nullptr ? std::string("null") : "\"" + show(std::u16string_view(text)) + "\"";
}

// Checks raw bytes from offset from onwards, padding included, so a structure passes only if its
// whole memory was zeroed.
bool allZero(const void* data, std::size_t size, std::size_t from = 0) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = from; i < size; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool isZeroTime(const SYSTEMTIME& t) { return allZero(&t, sizeof t); }

// The pointer leads into the vector, so it holds only until a notification is added or erased.
Notification* find(HANDLE h) {
  for (Notification& n : scriptRecord().notifications) {
    if (n.handle == h) return &n;
  }
  return nullptr;
}

// Starts well above the small numbers that tests give their own notifications, so the two do not
// collide.
int nextNotification = 100;

}  // namespace

HANDLE notification(int n) {
  return reinterpret_cast<HANDLE>(kNotificationBase + static_cast<std::uintptr_t>(n));
}

// Assigns into the existing objects, so references from script() and calls() stay valid across a
// reset while their contents change.
void reset() {
  scriptRecord() = Script{};
  callRecord().clear();
  nextNotification = 100;
}

Script& script() { return scriptRecord(); }
const std::vector<std::string>& calls() { return callRecord(); }

std::string show(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      out += escaped;
    }
  }
  return out;
}

// wDayOfWeek is left out, so two times that differ only there print alike.
std::string show(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

}  // namespace morrowset::test::fake

using namespace morrowset::test::fake;

// --- Power and keys ---------------------------------------------------------------------------

DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags) {
  // Recorded before the flags are overwritten, so the line shows the caller's starting value.
  record("GetSystemPowerState(" + showPointer(pBuffer) + ", " + std::to_string(dwBufChars) +
         ", *flags=" + hex(*pdwFlags) + ")");
  if (dwBufChars > 0) pBuffer[0] = 0;
  *pdwFlags = script().powerFlags;
  return ERROR_SUCCESS;
}

// Leaves script().powerFlags alone, so a later GetSystemPowerState still reports the scripted
// state.
DWORD SetSystemPowerState(LPCWSTR psState, DWORD StateFlags, DWORD Options) {
  record("SetSystemPowerState(" + quoted(psState) + ", " + hex(StateFlags) + ", " + hex(Options) +
         ")");
  return ERROR_SUCCESS;
}

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo) {
  record("keybd_event(" + hex(bVk) + ", " + std::to_string(bScan) + ", " + hex(dwFlags) + ", " +
         std::to_string(dwExtraInfo) + ")");
}

// --- Processes, handles, waiting ----------------------------------------------------------------

BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation) {
  std::string startup = "null";
  if (lpStartupInfo != nullptr) {
    // The check starts after cb, which is nonzero in a filled structure and is printed by itself.
    startup = "{cb=" + std::to_string(lpStartupInfo->cb) +
              (allZero(lpStartupInfo, sizeof *lpStartupInfo, sizeof(DWORD)) ? ", rest 0}"
                                                                            : ", rest not 0}");
  }
  std::string info = "null";
  if (lpProcessInformation != nullptr) {
    info = allZero(lpProcessInformation, sizeof *lpProcessInformation) ? "{0}" : "{not 0}";
  }
  record("CreateProcessW(" + quoted(lpApplicationName) + ", " + quoted(lpCommandLine) + ", " +
         showPointer(lpProcessAttributes) + ", " + showPointer(lpThreadAttributes) + ", " +
         std::to_string(bInheritHandles) + ", " + hex(dwCreationFlags) + ", " +
         showPointer(lpEnvironment) + ", " + quoted(lpCurrentDirectory) + ", " + startup + ", " +
         info + ")");
  // On failure the caller's process information stays as it was passed in.
  if (!script().processStarts) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  lpProcessInformation->hProcess = kProcess;
  lpProcessInformation->hThread = kThread;
  lpProcessInformation->dwProcessId = 4242;
  lpProcessInformation->dwThreadId = 4243;
  return TRUE;
}

// Returns at once whatever the timeout, so a 30000 ms wait costs a test no time.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  record("WaitForSingleObject(" + showHandle(hHandle) + ", " + std::to_string(dwMilliseconds) +
         ")");
  return script().waitResult;
}

// Closing a notification's handle leaves its entry in the list, which is why a run that closes
// notification#100 can still read it later.
BOOL CloseHandle(HANDLE hObject) {
  record("CloseHandle(" + showHandle(hObject) + ")");
  return TRUE;
}

void Sleep(DWORD dwMilliseconds) { record("Sleep(" + std::to_string(dwMilliseconds) + ")"); }

// --- Messages and the module ------------------------------------------------------------------

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  record("MessageBoxW(" + showPointer(hWnd) + ", " + quoted(lpText) + ", " + quoted(lpCaption) +
         ", " + hex(uType) + ")");
  return IDOK;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  record("GetModuleFileNameW(" + showPointer(hModule) + ", " + std::to_string(nSize) + ")");
  const std::u16string& path = script().modulePath;
  // Keeps one unit for the terminator. With nSize 260, a path of 260 units is cut to 259 and the
  // result is 260; the default path of 38 units returns 38. nSize must be at least 1.
  const std::size_t length = path.size() < nSize ? path.size() : nSize - 1;
  std::memcpy(lpFilename, path.data(), length * sizeof(WCHAR));
  lpFilename[length] = 0;
  // As Win32: a path cut to fit gives the buffer's size.
  if (path.size() >= nSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  return static_cast<DWORD>(length);
}

// --- The notification database ------------------------------------------------------------

HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER* pcnt,
                               CE_USER_NOTIFICATION* pceun) {
  std::string trigger = "null";
  if (pcnt != nullptr) {
    trigger =
        "{size=" + std::to_string(pcnt->dwSize) + ", type=" + std::to_string(pcnt->dwType) +
        ", event=" + std::to_string(pcnt->dwEvent) + ", app=" + quoted(pcnt->lpszApplication) +
        ", args=" + quoted(pcnt->lpszArguments) + ", start=" + show(pcnt->stStartTime) +
        ", end=" + (isZeroTime(pcnt->stEndTime) ? std::string("0") : show(pcnt->stEndTime)) + "}";
  }
  record("CeSetUserNotificationEx(" + showHandle(hNotification) + ", " + trigger + ", " +
         showPointer(pceun) + ")");
  // Tested after recording, so a refused registration still shows in calls() but adds no entry.
  if (!script().registrationSucceeds) {
    SetLastError(ERROR_DATABASE_FAILURE);
    return nullptr;
  }
  HANDLE h = notification(nextNotification++);
  // The strings are copied, so the caller's buffers may go afterwards, but neither may be null.
  // Status 0 means not yet fired.
  script().notifications.push_back(Notification{h, 0, pcnt->dwType, pcnt->lpszApplication,
                                                pcnt->lpszArguments, pcnt->stStartTime, false});
  return h;
}

BOOL CeGetUserNotificationHandles(HANDLE* rghNotifications, DWORD cHandles,
                                  LPDWORD pcHandlesNeeded) {
  record("CeGetUserNotificationHandles(" + std::to_string(cHandles) + ")");
  if (!script().enumerationSucceeds) {
    SetLastError(ERROR_DATABASE_FAILURE);
    return FALSE;
  }
  const auto& all = script().notifications;
  DWORD i = 0;
  // Fills no more than cHandles entries, while the total reported below covers the whole list, or
  // whatever handlesNeeded says, so a test can claim more than were returned.
  for (; i < cHandles && i < all.size(); ++i) rghNotifications[i] = all[i].handle;
  *pcHandlesNeeded =
      script().handlesNeeded != 0 ? script().handlesNeeded : static_cast<DWORD>(all.size());
  return TRUE;
}

BOOL CeGetUserNotification(HANDLE hNotification, DWORD cBufferSize, LPDWORD pcBytesNeeded,
                           LPBYTE pBuffer) {
  record("CeGetUserNotification(" + showHandle(hNotification) + ", " + std::to_string(cBufferSize) +
         ", *needed=" + std::to_string(*pcBytesNeeded) + ")");
  // Runs before the lookup, so a hook can remove the entry after it was enumerated and make this
  // read fail with ERROR_INVALID_HANDLE.
  if (script().beforeRead) script().beforeRead();
  const Notification* n = find(hNotification);
  if (n == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The 2 counts both terminators: an 18-unit application with the argument x takes (18 + 1 + 2) *
  // 2 = 42 bytes.
  const std::size_t strings = (n->application.size() + n->arguments.size() + 2) * sizeof(WCHAR);
  const std::size_t needed =
      sizeof(CE_NOTIFICATION_INFO_HEADER) + sizeof(CE_NOTIFICATION_TRIGGER) + strings;
  *pcBytesNeeded = static_cast<DWORD>(needed);
  // The needed size is already stored, so the caller learns it even on this failure. A record that
  // fills the buffer exactly still fits.
  if (n->unreadable || needed > cBufferSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Header, trigger, application and arguments lie one after another in the caller's buffer. The
  // pointers stored in them lead into that same buffer, so they last only as long as it does.
  auto* header = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(pBuffer);
  auto* trigger = reinterpret_cast<CE_NOTIFICATION_TRIGGER*>(header + 1);
  auto* application = reinterpret_cast<WCHAR*>(trigger + 1);
  WCHAR* arguments = application + n->application.size() + 1;
  std::memcpy(application, n->application.c_str(), (n->application.size() + 1) * sizeof(WCHAR));
  std::memcpy(arguments, n->arguments.c_str(), (n->arguments.size() + 1) * sizeof(WCHAR));
  *trigger = CE_NOTIFICATION_TRIGGER{
      sizeof(CE_NOTIFICATION_TRIGGER), n->type, 0, application, arguments, n->start, SYSTEMTIME{}};
  *header = CE_NOTIFICATION_INFO_HEADER{n->handle, n->status, trigger, nullptr};
  return TRUE;
}

BOOL CeClearUserNotification(HANDLE hNotification) {
  record("CeClearUserNotification(" + showHandle(hNotification) + ")");
  auto& all = script().notifications;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->handle == hNotification) {
      // Erasing invalidates the iterator, so the loop must end here. Handles are values, not
      // positions, so those already enumerated still find their entries.
      all.erase(it);
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
