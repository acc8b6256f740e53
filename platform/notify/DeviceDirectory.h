// Where the device keeps everything: one folder, owned by the user and closed to others.
#pragma once
#include <filesystem>
#include <optional>

namespace platform::notify {

// $MORROWSET_DEVICE if set, else $XDG_STATE_HOME/morrowset, else ~/.local/state/morrowset.
// Created with mode 0700 when missing. Null, with the last error set and a detail naming the
// folder, when it cannot be created or is owned by someone else or writable by group or others,
// is the root of the file system, or is a folder the device did not make that holds more than
// the device's own files (an empty one is taken, and gets its empty database file at once).
// The device's files are kDatabaseName and its side files, kServiceLockName,
// kServiceSocketName, kCommandLockName, kLeadWordsName, kServiceErrorsName, kRunLogName and
// their older copies (".1").
std::optional<std::filesystem::path> directory();

// The folder without MORROWSET_DEVICE, as a service started with the user's session (the user
// unit) finds it; neither made nor checked. Null with the last error set without a HOME.
std::optional<std::filesystem::path> default_folder();

// Fixed names inside the device folder.
// A background service's stderr, and its programs' output when it has no journal (device/).
inline constexpr const char* kServiceErrorsName = "service.err";
inline constexpr const char* kRunLogName = "run.log";
inline constexpr const char* kDatabaseName = "notifications.db";
inline constexpr const char* kServiceLockName = "service.lock";
inline constexpr const char* kServiceSocketName = "service.sock";
// Marks the process whose dialog command holds the database's write lock (StoppedWriter.h).
inline constexpr const char* kCommandLockName = "command.lock";
// The words the service's lead children race on (platform/host/LeadWords.h).
inline constexpr const char* kLeadWordsName = "service.leads";

}  // namespace platform::notify
