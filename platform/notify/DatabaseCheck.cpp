// What is checked of the notification database when: the cheap checks of every open, and the
// walk of the whole file that is paid once (service start, upgrade, the tool's check).
#include <string>
#include <string_view>

#include "platform/notify/DatabaseImpl.h"
#include "platform/notify/DatabaseSchema.h"

namespace platform::notify {
namespace {

using sqlite::Statement;

// The notification table's columns as this version reads them, in order, space-separated.
std::string expected_columns() {
  std::string names;
  std::string_view rest = kNotificationColumns;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(", ");
    names += std::string(rest.substr(0, comma)) + " ";
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 2);
  }
  return names;
}

}  // namespace

void check_definition(sqlite3* db, const std::filesystem::path& file) {
  Statement columns(db, "SELECT name FROM pragma_table_info('notification') ORDER BY cid");
  std::string found;
  while (columns.step()) found += columns.text(0) + " ";
  const std::string expected = expected_columns();
  if (found != expected) {
    throw Refusal{ERROR_BAD_FORMAT,
                  "the file " + file.string() +
                      " is not a notification database of this program: its notification table " +
                      (found.empty() ? std::string("is missing")
                                     : "has the columns " + found + "instead of " + expected) +
                      "; it was left unchanged"};
  }
  // Down one edge of the table and of each of its indexes: a few pages whatever the size,
  // so a damaged root or upper page is reported here, before any call relies on it. The
  // leaves in between are met, and reported, by the call that reads them.
  Statement edges(db,
                  "SELECT (SELECT max(key) FROM notification), "
                  "(SELECT max(registration) FROM notification), "
                  "(SELECT key FROM notification WHERE type = 2 AND status = 0 "
                  "ORDER BY start_ticks, registration LIMIT 1)");
  edges.step_row();
}

std::string quick_check_report(sqlite3* db) {
  std::string report;
  try {
    Statement check(db, "PRAGMA quick_check");
    while (check.step()) {
      if (!report.empty()) report += "; ";
      report += check.text(0);
    }
  } catch (const sqlite::Error& e) {
    // A page too damaged to be walked stops the walk: that is what it found.
    if ((e.code & 0xff) != SQLITE_CORRUPT && (e.code & 0xff) != SQLITE_NOTADB) throw;
    if (!report.empty()) report += "; ";
    report += e.message;
  }
  for (char& c : report) {
    if (c == '\n') c = ' ';
  }
  return report;
}

std::optional<std::string> FileUpkeep::quick_check() {
  return m_impl.run([&] { return quick_check_report(m_impl.db.get()); });
}

bool FileUpkeep::verify() {
  const std::optional<std::string> report = quick_check();
  if (!report) return false;
  if (*report == "ok") return true;
  fail(ERROR_FILE_CORRUPT, damaged(m_impl.file, *report));
  return false;
}

}  // namespace platform::notify
