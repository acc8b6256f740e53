// One event-log record as `log` prints it.
#include "device/LogLine.h"

#include "device/WallTime.h"
#include "platform/notify/JsonCheck.h"
#include "platform/notify/JsonText.h"

namespace device {

std::string format_log_line(const platform::notify::LogRecord& record, bool json) {
  if (!json)
    return format_zoned_instant(record.at.time_since_epoch().count()) + "  " + record.kind + "  " +
           record.fields;
  platform::notify::JsonLine line;
  line.number("id", record.id)
      .host_text("at", format_device_instant(record.at.time_since_epoch().count()))
      .host_text("kind", record.kind);
  // Raw text goes into the line unescaped, so only fields that check out as a JSON object are
  // spliced in. Other text, say abc, gives an empty "fields" object and is kept, escaped, as
  // "fields_text"; empty fields give the empty object alone.
  if (platform::notify::is_json_object(record.fields)) {
    line.raw("fields", record.fields);
  } else {
    line.raw("fields", "{}");
    if (!record.fields.empty()) line.host_text("fields_text", record.fields);
  }
  return line.str();
}

}  // namespace device
