// CloseHandle, WaitForSingleObject and Sleep over the handle table.
#include <time.h>

#include <cerrno>
#include <cstdint>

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
  return object->wait(dwMilliseconds);
}

void Sleep(DWORD dwMilliseconds) {
  // An absolute deadline, so a signal that interrupts the sleep does not shorten it.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(dwMilliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1'000'000L;
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1'000'000'000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}
