// CloseHandle, WaitForSingleObject and Sleep over the handle table.
#include <time.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/core/Clocks.h"
#include "platform/core/Handles.h"
#include "winbase.h"

BOOL CloseHandle(HANDLE hObject) {
  // A notification handle names a database record; it holds nothing that closing would free.
  if (platform::core::notification_key(hObject) != 0) return TRUE;
  return platform::core::close(hObject) ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  platform::core::Object* object = platform::core::find(hHandle);
  if (!object) return WAIT_FAILED;
  return object->wait(dwMilliseconds == INFINITE
                          ? std::nullopt
                          : std::optional(std::chrono::milliseconds{dwMilliseconds}));
}

void Sleep(DWORD dwMilliseconds) {
  // An absolute deadline, so a signal that interrupts the sleep does not shorten it.
  const timespec deadline = platform::core::to_timespec(platform::core::MonotonicClock::now() +
                                                        std::chrono::milliseconds{dwMilliseconds});
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
