// One event-log record as `log` prints it.
#include "device/tool/LogLine.h"

#include "device/WallTime.h"
#include "platform/notify/JsonCheck.h"
#include "platform/notify/JsonText.h"

namespace device::tool {

std::string format_log_line(const platform::notify::LogRecord& record, bool json) {
  const platform::core::DeviceTime at = record.at;
  if (!json) return format_zoned_instant(at) + "  " + record.kind + "  " + record.fields;
  platform::notify::JsonLine line;
  line.number("id", record.id)
      .host_text("at", format_device_instant(at))
      .host_text("kind", record.kind);
  // Only text that passes as a JSON object goes in raw; anything else would break the promise that
  // each line is one JSON object.
  if (platform::notify::is_json_object(record.fields)) {
    line.raw("fields", record.fields);
  } else {
    // The key "fields" holds an object even here, so a reader of the lines needs no special case.
    // Empty text adds no "fields_text".
    line.raw("fields", "{}");
    if (!record.fields.empty()) line.host_text("fields_text", record.fields);
  }
  return line.str();
}

}  // namespace device::tool
