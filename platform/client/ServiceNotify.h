// Notifying the service of one device folder that its notifications or settings changed.
#pragma once
#include <filesystem>

#include "platform/notify/Database.h"

namespace platform::client {

// One datagram to the folder's service socket, or, when no service holds the folder's lock,
// the device tool's `start` (ServiceStart.h). False with the last error set when neither worked.
bool notify_service_at(const std::filesystem::path& folder);

// notify_service_at for the device folder (notify::directory()).
bool notify_service();

// After a change committed to db: notifies the folder's service. A failure is logged in db as
// "wake-failed" and left as the last error, and false is returned; the change stands, and a
// service reads it when it starts.
bool notify_of_change(notify::Database& db);

}  // namespace platform::client
