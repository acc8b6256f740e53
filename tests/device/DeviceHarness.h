// What the device's end-to-end tests share beyond tests/support (running the device tool,
// registering, waiting): a program that records every start of itself, the service in the
// foreground, the device clock, and the event log.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "notify.h"
#include "tests/support/Programs.h"
#include "tests/support/Triggers.h"
#include "tests/support/Wait.h"
#include "wintypes.h"

namespace morrowset::test {

// A shell script in the device folder that, each time it is started, leaves a file with its
// argument count and its first argument, byte for byte.
class Recorder {
 public:
  explicit Recorder(const std::filesystem::path& folder);

  // The script's path in device form (backslashes), as a notification names it.
  const std::u16string& application() const { return m_application; }

  struct Run {
    int argc = 0;
    std::string argument;  // host bytes, as the program received them
  };
  // The runs recorded so far, complete ones only, in no particular order.
  std::vector<Run> runs() const;
  // Waits until at least `count` runs are recorded.
  bool wait_for_runs(std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  std::filesystem::path m_runs;
  std::u16string m_application;
};

// `morrowset-device serve` in the foreground with `arguments` after its own and its stderr on a
// pipe, for MORROWSET_DEVICE as it is when constructed. Still running at the end, it is sent
// SIGTERM (SIGKILL after 10 s) and reaped.
class ForegroundService {
 public:
  explicit ForegroundService(const std::vector<std::string>& arguments = {});
  ~ForegroundService();
  ForegroundService(const ForegroundService&) = delete;
  ForegroundService& operator=(const ForegroundService&) = delete;

  // Whether it said it was ready within 10 s.
  bool ready() const { return m_ready; }
  // Waits up to 10 s for the service to end by itself; true with its stderr read when it did.
  bool ended();
  const std::string& said() const { return m_said; }

 private:
  pid_t m_pid = -1;
  int m_pidfd = -1;
  int m_err = -1;
  bool m_ready = false;
  bool m_exited = false;
  std::string m_said;
};

// The device's local time `seconds` from now, on a whole second (rounded up), as a start time.
SYSTEMTIME device_time_in(int seconds);

// Moves the device clock so that it shows `local` now (the device time zone), as `clock set` does.
void set_device_clock(const SYSTEMTIME& local);
// Moves the device clock so that it shows the instant (ticks) now; unambiguous in an overlap.
void set_device_instant(std::int64_t instant);
// Moves the device clock by `seconds`.
void shift_device_clock(std::int64_t seconds);

// The event log's records of one kind (fields as JSON text), oldest first.
std::vector<std::string> log_fields(const char* kind);

// Waits until the event log holds at least `count` records of the kind. The service writes a
// start's record after the start, so a started program can be seen before its record.
bool wait_for_log(const char* kind, std::size_t count,
                  std::chrono::milliseconds limit = std::chrono::seconds(30));

// Waits, reading the log as fast as it can, for the record of `kind` naming the handle after the
// record `after` (moved on past what was read); its fields, or null after 30 s. A claim's record
// is written in the claim's own transaction, so it is seen within a read of the commit.
std::optional<std::string> wait_for_record(const char* kind, long long handle, std::int64_t& after);
// The log's records after `id`, a line each: what a failure shows.
std::string log_since(std::int64_t id);
// The number in a record's field (`"name":123`), or null.
std::optional<long long> number_field(const std::string& fields, const char* name);

// The number in the environment variable `name` when it is one from 1 to `most`, else `fallback`:
// how many rounds a long run of a fault test asks for.
int rounds_from_environment(const char* name, int fallback, int most = 1000);

// The next whole second on the device clock at least `ms` away, as a start time, with its host
// instant (for the service's clock).
struct StartInstant {
  SYSTEMTIME start;
  std::int64_t due;
};
StartInstant next_whole_second(int ms);

// Of the runs the recorder saw, how many of "<prefix>0" to "<prefix><count - 1>" never ran and
// how many ran more than once; each is also expected to have run once.
struct RunTally {
  int lost = 0;
  int doubled = 0;
};
RunTally tally_runs(const Recorder& recorder, const std::string& prefix, int count);

// The key of a notification handle, as the log's "handle" field carries the handle value.
long long handle_number(HANDLE h);

// The pid of the service running for the folder, checked against its command line so a stale
// pid harms nobody; 0 when none runs.
pid_t service_pid(const std::filesystem::path& folder);

}  // namespace morrowset::test
