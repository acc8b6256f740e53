// The event log as `log` reads and prints it: records of any shape in the file (texts that are
// not UTF-8, fields that are not JSON, any instant) print without fault, and every line of
// `log --json` is one JSON object.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "device/tool/LogLine.h"
#include "platform/notify/Database.h"
#include "platform/notify/JsonCheck.h"
#include "tests/fuzz/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto db = platform::notify::Database::open(fuzz::device_folder());
  if (!db) std::abort();
  fuzz::Input in(data, size);

  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(fuzz::raw_database(),
                         "INSERT INTO event_log (at, kind, fields) VALUES (?, ?, ?)", -1, &insert,
                         nullptr) != SQLITE_OK)
    std::abort();
  const std::uint8_t shape = in.byte();
  sqlite3_bind_int64(insert, 1, shape & 0x01 ? in.int64() : 638000000000000000 + in.byte());
  const std::string_view kind = in.bytes(in.byte() % 32);
  sqlite3_bind_text64(insert, 2, kind.data(), kind.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  const std::string_view fields = in.rest();
  if (shape & 0x02) {
    sqlite3_bind_blob64(insert, 3, fields.empty() ? "" : fields.data(), fields.size(),
                        SQLITE_TRANSIENT);
  } else {
    sqlite3_bind_text64(insert, 3, fields.data(), fields.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
  sqlite3_finalize(insert);

  const auto records = db->log_after(0);
  if (!records) std::abort();
  for (const auto& record : *records) {
    (void)device::tool::format_log_line(record, false);
    const std::string text = device::tool::format_log_line(record, true);
    if (!platform::notify::is_json_object(text)) std::abort();
    // A second reader: nlohmann refuses the escapes of unpaired surrogates, which the log writes
    // for bytes that are not UTF-8, so it reads only lines without them.
    if (text.find("\\ud") == std::string::npos && text.find("\\uD") == std::string::npos) {
      const auto line = nlohmann::json::parse(text, nullptr, false);
      if (line.is_discarded() || !line.is_object()) std::abort();
    }
  }
  fuzz::exec("DELETE FROM event_log");
  return 0;
}
