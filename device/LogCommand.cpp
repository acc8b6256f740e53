// log: the event log, printed and optionally followed. Following watches the device folder with
// inotify: every committed write changes the database's -wal file (or, after a checkpoint, the
// file itself), so the tool sleeps until something was written and never polls.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "device/Commands.h"
#include "device/Report.h"
#include "device/WallTime.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/JsonText.h"

namespace device {
namespace {

namespace notify = platform::notify;
using notify::JsonLine;

bool print_after(notify::Database& db, std::int64_t& last, bool json) {
  const auto records = db.log_after(last);
  if (!records) return false;
  std::string out;
  for (const notify::LogRecord& r : *records) {
    if (json) {
      out += JsonLine()
                 .number("id", r.id)
                 .host_text("at", format_device_instant(r.at))
                 .host_text("kind", r.kind)
                 .raw("fields", r.fields.empty() ? "{}" : r.fields)
                 .str();
    } else {
      out += format_zoned_instant(r.at) + "  " + r.kind + "  " + r.fields;
    }
    out += '\n';
    last = r.id;
  }
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  return true;
}

bool names_database(const inotify_event& event) {
  if (event.len == 0) return false;
  const std::string name = event.name;
  const std::string db = platform::notify::kDatabaseName;
  return name == db || name == db + "-wal";
}

}  // namespace

int show_log(bool json, bool follow) {
  const auto folder = platform::notify::directory();
  if (!folder) return report_last_error("cannot use the device folder");
  platform::host::UniqueFd watch;
  // The watch comes first, so a record written while the backlog prints is not missed.
  if (follow) {
    watch.reset(::inotify_init1(IN_CLOEXEC));
    if (!watch || ::inotify_add_watch(watch.get(), folder->c_str(),
                                      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0)
      return report_errno("cannot watch " + folder->string());
  }
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  std::int64_t last = 0;
  if (!print_after(*db, last, json)) return report_last_error("cannot read the event log");
  while (follow) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t n = ::read(watch.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return report_errno("cannot watch the device folder");
    }
    bool written = false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      written = written || names_database(*event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (written && !print_after(*db, last, json))
      return report_last_error("cannot read the event log");
  }
  return 0;
}

}  // namespace device
