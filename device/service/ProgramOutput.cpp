// Opening a started program's streams: two to the journal, or one shared pair to the run log.
#include "device/service/ProgramOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include "device/Records.h"
#include "device/Report.h"
#include "device/ServiceErrors.h"
#include "device/WallTime.h"
#include "platform/host/DeviceFile.h"
#include "platform/host/JournalStream.h"

namespace device::service {
namespace {

namespace host = platform::host;

// Both descriptors refer to one open of /dev/null; if that open fails, the duplication fails too.
ProgramOutput::Streams discarded() {
  ProgramOutput::Streams streams;
  streams.out.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // A duplicate gives each stream a descriptor of its own to close, and F_DUPFD_CLOEXEC keeps
  // close-on-exec set, which plain dup would clear.
  streams.err.reset(::fcntl(streams.out.get(), F_DUPFD_CLOEXEC, 0));
  return streams;
}

}  // namespace

ProgramOutput::Streams ProgramOutput::open(const platform::notify::Notification& n,
                                           const std::string& command) {
  if (!m_journal) return to_run_log(n, command);
  // A handle value of 42 gives "morrowset-42".
  const std::string identifier = kJournalIdentifierPrefix + std::to_string(handle_value(n.key));
  Streams streams;
  streams.out = host::open_journal_stream(identifier, host::kJournalInfo, m_journal_socket);
  if (streams.out) streams.err = host::open_journal_stream(identifier, host::kJournalError, m_journal_socket);
  // Both or neither: a lone first stream is closed on return, and the program's whole output is
  // discarded.
  if (streams.out && streams.err) return streams;
  (void)report_last_error("the output of " + identifier + " is discarded");
  return discarded();
}

ProgramOutput::Streams ProgramOutput::to_run_log(const platform::notify::Notification& n,
                                                 const std::string& command) {
  const std::filesystem::path file = m_folder / kRunLogName;
  (void)rotate_when_full(file, kRunLogLimit);
  Streams streams;
  // O_APPEND puts each write at the file's current end, so programs running together do not
  // overwrite one another.
  streams.out = host::open_device_file(file, O_WRONLY | O_CREAT | O_APPEND);
  if (!streams.out) {
    (void)report_last_error("a program's output is discarded");
    return discarded();
  }
  // Written before the streams are handed over, so it precedes this program's output; a failed
  // write still leaves them usable.
  const std::string line = "== " + format_wall_time(n.start) + " handle " +
                           std::to_string(handle_value(n.key)) + ": " + command + "\n";
  (void)!::write(streams.out.get(), line.data(), line.size());
  streams.err.reset(::fcntl(streams.out.get(), F_DUPFD_CLOEXEC, 0));
  return streams;
}

}  // namespace device::service
