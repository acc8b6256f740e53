// The handle table: small multiples of 4, below the range of notification handles.
#include "platform/core/Handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/core/Error.h"
#include "winbase.h"
#include "winerror.h"

namespace platform::core {
namespace {

constexpr std::uintptr_t kFirstHandle = 4;
constexpr std::uintptr_t kHandleStep = 4;

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Object>> objects;
  // Values are not reused soon, so a stale handle is reported rather than meeting a new object.
  std::uintptr_t next = kFirstHandle;
};

Table& table() {
  static Table t;
  return t;
}

std::uintptr_t value_of(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }

}  // namespace

DWORD Object::wait(std::optional<std::chrono::milliseconds>) {
  fail(ERROR_INVALID_HANDLE, "this handle cannot be waited on");
  return WAIT_FAILED;
}

HANDLE insert(std::unique_ptr<Object> object) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  while (t.objects.count(t.next) != 0 || t.next >= kNotificationBase) {
    t.next = t.next >= kNotificationBase ? kFirstHandle : t.next + kHandleStep;
  }
  const std::uintptr_t value = t.next;
  t.next += kHandleStep;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

Object* find(HANDLE h) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(value_of(h));
  if (it == t.objects.end()) {
    fail(ERROR_INVALID_HANDLE, "not an open handle");
    return nullptr;
  }
  return it->second.get();
}

bool close(HANDLE h) {
  std::unique_ptr<Object> closing;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(value_of(h));
    if (it == t.objects.end()) {
      fail(ERROR_INVALID_HANDLE, "not an open handle");
      return false;
    }
    closing = std::move(it->second);
    t.objects.erase(it);
  }
  // Destroyed outside the lock: releasing what it holds may take time or use handles itself.
  closing.reset();
  return true;
}

HANDLE notification_handle(std::int64_t key) {
  if (key < 1) return nullptr;
  return reinterpret_cast<HANDLE>(kNotificationBase + static_cast<std::uintptr_t>(key));
}

std::int64_t notification_key(HANDLE h) {
  const std::uintptr_t value = value_of(h);
  if (value <= kNotificationBase) return 0;
  const std::uintptr_t key = value - kNotificationBase;
  if (key > static_cast<std::uintptr_t>(INT64_MAX)) return 0;
  return static_cast<std::int64_t>(key);
}

}  // namespace platform::core
