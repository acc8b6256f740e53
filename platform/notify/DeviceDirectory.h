// Where the device keeps everything: one folder, owned by the user and closed to others.
#pragma once
#include <filesystem>
#include <optional>

namespace platform::notify {

// $MORROWSET_DEVICE if set, else $XDG_STATE_HOME/morrowset, else ~/.local/state/morrowset.
// Created with mode 0700 when missing. Null, with the last error set and a detail naming the
// folder, when it cannot be created or is owned by someone else or writable by group or others.
std::optional<std::filesystem::path> directory();

// Fixed names inside the device folder.
inline constexpr const char* kDatabaseName = "notifications.db";
inline constexpr const char* kServiceLockName = "service.lock";
inline constexpr const char* kServiceSocketName = "service.sock";
// The words the service's lead children race on (platform/host/LeadWords.h).
inline constexpr const char* kLeadWordsName = "service.leads";

}  // namespace platform::notify
