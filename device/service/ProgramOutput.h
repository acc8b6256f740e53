// Where the programs the service starts write their stdout and stderr: never into the service's
// own error file. A service whose stderr is a journal stream (a systemd unit's) gives each
// program two streams of its own to the journal, filed under the service's unit with the
// identifier "morrowset-<handle>" (stdout at priority info, stderr at err); any other service
// appends both to the device's run log, `run.log` in its folder, after a line naming the start.
// The run log is kept to two files of at most kRunLogLimit bytes each (the older as run.log.1),
// rotated as a start finds it full. A program keeps what it was given after the service ends,
// so a restart of the service never cuts a program's output.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/host/JournalStream.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"

namespace device::service {

using platform::notify::kRunLogName;
inline constexpr std::int64_t kRunLogLimit = 1024 * 1024;
inline constexpr const char* kJournalIdentifierPrefix = "morrowset-";

class ProgramOutput {
 public:
  // `journal`: the service logs to the journal, so its programs do too, through journald's
  // stream socket (tests name another).
  ProgramOutput(std::filesystem::path folder, bool journal,
                std::filesystem::path journal_socket = platform::host::kJournalStreamSocket)
      : m_folder(std::move(folder)),
        m_journal(journal),
        m_journal_socket(std::move(journal_socket)) {}

  bool to_journal() const { return m_journal; }

  struct Streams {
    platform::host::UniqueFd out;
    platform::host::UniqueFd err;
  };
  // The streams for a start of `n` running `command` (the program and its arguments, as the
  // run log's line shows them). Never fails: when the journal or the run log cannot be used
  // (said on the service's stderr), the output is discarded.
  Streams open(const platform::notify::Notification& n, const std::string& command);

 private:
  Streams to_run_log(const platform::notify::Notification& n, const std::string& command);

  std::filesystem::path m_folder;
  bool m_journal = false;
  std::filesystem::path m_journal_socket;
};

}  // namespace device::service
