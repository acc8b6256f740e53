// The process's one connection to the device folder's database, reopened when the folder changes.
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"

namespace platform::notify {
namespace {

struct Shared {
  std::mutex mutex;
  std::unique_ptr<Database> database;
  std::optional<std::string> opened_for;  // MORROWSET_DEVICE when it was opened (null: unset)
};

Shared& shared_state() {
  static Shared s;
  return s;
}

std::optional<std::string> device_variable() {
  const char* value = std::getenv("MORROWSET_DEVICE");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

Database* shared() {
  Shared& s = shared_state();
  std::lock_guard lock(s.mutex);
  const std::optional<std::string> folder_variable = device_variable();
  if (s.database && s.opened_for == folder_variable) return s.database.get();
  s.database.reset();
  // A failure is not cached: the next call tries again, so a repaired folder is picked up.
  const std::optional<std::filesystem::path> folder = directory();
  if (!folder) return nullptr;
  s.database = Database::open(*folder);
  s.opened_for = folder_variable;
  return s.database.get();
}

void reset_shared() {
  Shared& s = shared_state();
  std::lock_guard lock(s.mutex);
  s.database.reset();
  s.opened_for.reset();
}

}  // namespace platform::notify
