// log: the event log, printed and optionally followed. Following watches the device folder with
// inotify: every committed write changes the database's -wal file (or, after a checkpoint, the
// file itself), so the tool sleeps until something was written and never polls.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device/Report.h"
#include "device/WallTime.h"
#include "device/tool/Commands.h"
#include "device/tool/LogLine.h"
#include "device/tool/Pager.h"
#include "platform/core/Clock.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"

namespace device::tool {
namespace {

namespace notify = platform::notify;

// Which of the records already written log prints: those written at or after `since` (the
// device clock can be set back, so that is no prefix of the log), the last `lines` of them.
struct Backlog {
  std::optional<platform::core::DeviceTime> since;
  std::optional<std::size_t> lines;
};

bool print_after(notify::Database& db, std::int64_t& last, bool json, const Backlog& backlog = {}) {
  const auto records = db.log_after(last);
  if (!records) return false;
  std::vector<const notify::LogRecord*> shown;
  for (const notify::LogRecord& r : *records) {
    if (!backlog.since || r.at >= *backlog.since) shown.push_back(&r);
  }
  if (backlog.lines && shown.size() > *backlog.lines)
    shown.erase(shown.begin(), shown.end() - static_cast<std::ptrdiff_t>(*backlog.lines));
  if (!records->empty()) last = records->back().id;
  std::string out;
  for (const notify::LogRecord* record : shown) {
    out += format_log_line(*record, json);
    out += '\n';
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

// The instant --since names.
std::optional<platform::core::DeviceTime> since_instant(const std::string& text) {
  const auto local = parse_wall_time(text.size() == 10 ? text + " 00:00" : text);
  if (!local) return std::nullopt;
  return platform::core::from_local(*local);
}

}  // namespace

int show_log(const LogRequest& request) {
  const bool json = request.json, follow = request.follow;
  Backlog backlog{std::nullopt, request.lines};
  if (request.since) {
    backlog.since = since_instant(*request.since);
    if (!backlog.since)
      return usage("--since: not a device-local time (" + std::string(kWallTimeForms) +
                   ", or YYYY-MM-DD): " + *request.since);
  }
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
  {
    // The backlog alone is paged: a followed log never ends for a pager to show it whole.
    std::optional<Pager> pager;
    if (request.pager && !follow) pager.emplace();
    if (!print_after(*db, last, json, backlog))
      return report_last_error("cannot read the event log");
  }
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

}  // namespace device::tool
