// Stored notifications as the program reads its schedule back: rows of any shape in the file
// (odd-length texts, times out of range, unknown types and states, a missing argument string)
// are read through the platform's calls into LoadEntries without fault. The application ends
// in this program's own name for some inputs, so their arguments reach the argument string.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "schedule/ScheduleNode.h"
#include "store/NotificationStore.h"
#include "tests/fuzz/FuzzDevice.h"
#include "windows.h"

namespace {

void bind_blob(sqlite3_stmt* s, int index, std::string_view bytes) {
  sqlite3_bind_blob64(s, index, bytes.empty() ? "" : bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

std::string own_name_bytes() {
  WCHAR path[260] = {};
  GetModuleFileNameW(nullptr, path, 260);
  const std::u16string_view units(path);
  const auto slash = units.rfind(u'\\');
  const std::u16string_view name = slash == std::u16string_view::npos ? units : units.substr(slash);
  return std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::device_folder();
  static const std::string own = own_name_bytes();
  fuzz::Input in(data, size);

  const int rows = 1 + in.byte() % 3;
  fuzz::exec("BEGIN");
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(fuzz::raw_database(),
                         "INSERT INTO notification (registration, type, event, application, "
                         "arguments, start_ticks, end_ticks, status) VALUES (?,?,?,?,?,?,?,?)",
                         -1, &insert, nullptr) != SQLITE_OK)
    std::abort();
  for (int row = 0; row < rows; ++row) {
    const std::uint8_t shape = in.byte();
    sqlite3_bind_int(insert, 1, row + 1);
    sqlite3_bind_int64(insert, 2, shape & 0x01 ? 2 : in.byte());  // mostly CNT_TIME
    sqlite3_bind_int64(insert, 3, in.byte());
    std::string application(in.bytes(in.byte()));
    if (shape & 0x02) application += own;
    bind_blob(insert, 4, application);
    const std::string_view arguments = in.bytes(in.byte() * 4u);
    if (shape & 0x04) {
      sqlite3_bind_null(insert, 5);
    } else {
      bind_blob(insert, 5, arguments);
    }
    sqlite3_bind_int64(insert, 6, shape & 0x08 ? in.int64() : 638000000000000000 + in.byte());
    if (shape & 0x10) {
      sqlite3_bind_null(insert, 7);
    } else {
      sqlite3_bind_int64(insert, 7, in.int64());
    }
    sqlite3_bind_int64(insert, 8, shape & 0x20 ? in.byte() : 0);
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  fuzz::exec("COMMIT");

  CScheduleNode* head = LoadEntries();
  for (const CScheduleNode* node = head; node != nullptr; node = node->m_next) {
    if (node->m_command[SCHED_COMMAND_SIZE - 1] != u'\0') std::abort();
  }
  delete head;
  fuzz::exec("DELETE FROM notification");
  return 0;
}
