// The notification database's bounded event log.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/notify/DatabasePart.h"

namespace platform::notify {

// One line of the event log. `fields` is a JSON object's text with the event's details.
struct LogRecord {
  std::int64_t id = 0;
  core::DeviceTime at{};  // when it was written
  std::string kind;       // one of platform/notify/EventKinds.h
  std::string fields;
};

class EventLogRecords : protected DatabasePart {
 public:
  // Each call is one transaction. Failures return null/false with the last error set.
  // Appends to the event log (kept to its last kLogLimit records).
  static constexpr std::int64_t kLogLimit = 10000;
  bool log(std::string_view kind, std::string_view fields_json);
  std::optional<std::vector<LogRecord>> log_after(std::int64_t id);
  // The latest "process" record (a program CreateProcessW started) of `pid`, if the log still
  // holds one, with its "parent" field (0 when it has none).
  struct ProcessRecord {
    LogRecord record;
    std::int64_t parent = 0;
  };
  std::optional<std::optional<ProcessRecord>> last_process_record(std::int64_t pid);

 protected:
  using DatabasePart::DatabasePart;
};

}  // namespace platform::notify
