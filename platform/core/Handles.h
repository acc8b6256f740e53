// The table behind HANDLE values: kernel-like objects (processes, threads) that CloseHandle ends.
// Notification handles are not in it: they are database keys, encoded in their own range.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "wintypes.h"

namespace platform::core {

// An object a handle refers to; its destructor releases what it holds (a pidfd, say).
class Object {
 public:
  virtual ~Object() = default;
  // For WaitForSingleObject: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (last error set).
  // Without a limit it waits as long as it takes (INFINITE).
  virtual DWORD wait(std::optional<std::chrono::milliseconds> limit);
};

HANDLE insert(std::unique_ptr<Object> object);
// Null (with ERROR_INVALID_HANDLE) when h is not a live handle of the table.
Object* find(HANDLE h);
// Removes and destroys; false for an unknown handle.
bool close(HANDLE h);

// Notification handles: key k >= 1 is the handle value kNotificationBase + k.
constexpr std::uintptr_t kNotificationBase = std::uintptr_t{1} << 40;
HANDLE notification_handle(std::int64_t key);
// The key of a notification handle, or 0 when h is not one.
std::int64_t notification_key(HANDLE h);

}  // namespace platform::core
