// The systemd journal's stream protocol, written here without libsystemd: a connection to
// journald's stdout socket, a few header lines (identifier, unit, priority, level prefix, the
// three forward flags), then the text itself, a record a line. A program given such a
// connection as its stdout or stderr logs to the journal under the identifier, and journald
// files its lines under the unit of the process that connected.
#pragma once
#include <filesystem>
#include <string_view>

#include "platform/host/UniqueFd.h"

namespace platform::host {

inline constexpr const char* kJournalStreamSocket = "/run/systemd/journal/stdout";

// syslog priorities a stream's lines get.
inline constexpr int kJournalInfo = 6;
inline constexpr int kJournalError = 3;

// Whether this process's stderr is a journal stream: $JOURNAL_STREAM ("device:inode", set by
// systemd for a service whose output goes to the journal) names the very file of descriptor 2.
// Read it before the environment is replaced.
bool stderr_is_journal();

// A stream whose lines are logged under `identifier` at `priority`. Closed (with the last error
// set) when journald cannot be reached.
UniqueFd open_journal_stream(std::string_view identifier, int priority,
                             const std::filesystem::path& socket = kJournalStreamSocket);

}  // namespace platform::host
