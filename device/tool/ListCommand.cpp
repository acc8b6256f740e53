// list: every notification, as columns under a header or as one JSON object a line.
//
// A listing of 50,000 should cost about what reading them does: the rows are read a page at a
// time into the same records and written into one buffer, so the loop allocates nothing once
// the first page has made its room.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "device/Records.h"
#include "device/Report.h"
#include "device/tool/Commands.h"
#include "device/tool/OwnArguments.h"
#include "device/tool/TimeSpan.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/JsonText.h"
#include "platform/system/Paths.h"

namespace device::tool {
namespace {

namespace notify = platform::notify;
namespace clk = platform::core;

// Read and written a page at a time, so memory stays the same at any size and no read is held
// open while the output waits on its reader. A notification registered meanwhile may appear
// at the end; none appears twice.
constexpr std::size_t kListPage = 256;

const char* type_name(DWORD type) {
  switch (type) {
    case CNT_EVENT: return "event";
    case CNT_TIME: return "time";
    case CNT_PERIOD: return "period";
    case CNT_CLASSICTIME: return "classictime";
    default: return nullptr;
  }
}

// Digits written by hand: at 50,000 rows a printf a field was most of a listing's time.
void append_number(std::string& out, long long value) {
  char digits[24];
  char* at = digits + sizeof digits;
  unsigned long long rest = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value);
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) *--at = '-';
  out.append(at, static_cast<std::size_t>(digits + sizeof digits - at));
}

// `value` in exactly `width` digits, zeros in front (a value of more digits keeps its last).
void append_fixed(std::string& out, unsigned value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<std::size_t>(width));
}

void append_type(std::string& out, DWORD type) {
  if (const char* name = type_name(type)) {
    out += name;
  } else {
    append_number(out, type);
  }
}

// "YYYY-MM-DD HH:MM:SS", as the tool reads and prints wall times; `between` separates the date
// and the time (a space, or RFC 3339's 'T').
void append_wall_time(std::string& out, const SYSTEMTIME& st, char between = ' ') {
  append_fixed(out, st.wYear, 4);
  out += '-';
  append_fixed(out, st.wMonth, 2);
  out += '-';
  append_fixed(out, st.wDay, 2);
  out += between;
  append_fixed(out, st.wHour, 2);
  out += ':';
  append_fixed(out, st.wMinute, 2);
  out += ':';
  append_fixed(out, st.wSecond, 2);
}

// Where a stored wall time stands in the device zone: its instant and the zone's offset and
// abbreviation then. Finding them costs several zone look-ups, so they are kept a local day at
// a time: a day the same length as every other and with one offset at its start and its end
// has that offset throughout (no zone changes twice within a day). Other days are found a row
// at a time.
class ZoneDays {
 public:
  struct Placed {
    clk::DeviceTime instant;
    SYSTEMTIME wall{};  // its wall time: the stored one, or past a gap the transition's
    std::chrono::seconds utc_offset{0};
    const char* abbreviation = "";
  };

  bool place(const notify::Notification& n, Placed& placed) {
    const SYSTEMTIME& wall = n.start;
    const std::optional<clk::Ticks> ticks = clk::to_ticks(wall);
    if (!ticks) return false;
    const std::chrono::days day = std::chrono::floor<std::chrono::days>(*ticks);
    Day& slot = m_days[static_cast<std::size_t>(day.count()) % kSlots];
    if (!slot.known || slot.number != day) slot = day_of(day);
    if (slot.uniform) {
      placed.wall = wall;
      placed.instant = clk::DeviceTime{*ticks - slot.zone.utc_offset};
      placed.utc_offset = slot.zone.utc_offset;
      placed.abbreviation = slot.zone.abbreviation;
      return true;
    }
    // As the service fires it: past a gap at the change, in a doubled hour in the pass it was
    // registered for.
    const std::optional<clk::DeviceTime> instant = notify::due_instant(n);
    if (!instant) return false;
    const clk::DeviceTime at = *instant;
    m_odd = clk::zone_at(at);
    placed.wall = clk::to_local(at);
    placed.instant = at;
    placed.utc_offset = m_odd.utc_offset;
    placed.abbreviation = m_odd.abbreviation;
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 64;
  struct Day {
    bool known = false;
    bool uniform = false;
    std::chrono::days number{0};  // since 1601-01-01
    clk::ZoneAt zone;
  };

  static Day day_of(std::chrono::days number) {
    Day day;
    day.known = true;
    day.number = number;
    const auto start = clk::from_ticks(number);
    const auto next = clk::from_ticks(number + std::chrono::days{1});
    if (!start || !next) return day;
    const auto from = clk::from_local(*start);
    const auto to = clk::from_local(*next);
    if (!from || !to || *to - *from != std::chrono::days{1}) return day;
    day.zone = clk::zone_at(*from);
    const clk::ZoneAt last = clk::zone_at(*to - std::chrono::seconds{1});
    day.uniform = last.utc_offset == day.zone.utc_offset &&
                  std::string_view(last.abbreviation) == day.zone.abbreviation;
    return day;
  }

  Day m_days[kSlots];
  clk::ZoneAt m_odd;  // the zone of the last row found alone
};

// RFC 3339: "2026-12-24T04:34:00+01:00".
void append_rfc3339(std::string& out, const SYSTEMTIME& st, std::chrono::seconds offset) {
  append_wall_time(out, st, 'T');
  const std::int64_t offset_seconds = offset.count();
  out += offset_seconds < 0 ? '-' : '+';
  // An offset is less than a day: hours and minutes have two digits each.
  const auto minutes =
      static_cast<unsigned>((offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60 % 1440);
  append_fixed(out, minutes / 60, 2);
  out += ':';
  append_fixed(out, minutes % 60, 2);
}

void append_json_days(std::string& out, std::uint8_t days) {
  out += '[';
  bool first = true;
  for (int d = 0; d < 7; ++d) {
    if (!(days & (1 << d))) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += kDayNames[d];
    out += '"';
  }
  out += ']';
}

void append_json_options(std::string& out, std::uint8_t flags) {
  out += '[';
  bool first = true;
  for (const auto& [bit, name] : kOptionNames) {
    if (!(flags & bit)) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    out += name;
    out += '"';
  }
  out += ']';
}

// Whether the notification has a start that is still to come; only those have time left.
bool waits_for_its_start(const notify::Notification& n) {
  return n.type != CNT_EVENT && (n.status & CNS_SIGNALLED) == 0;
}

class Listing {
 public:
  explicit Listing(bool json, bool legend) : m_json(json), m_legend(legend) {
    m_out.reserve(kListPage * 512);
  }

  void header() {
    if (m_json || !m_legend) return;
    std::printf("%-*s  %-*s  %-13s  %-11s  %-9s  %s\n", kNextWidth, "NEXT", kLeftWidth, "LEFT",
                "HANDLE", "TYPE", "STATUS", "APPLICATION");
  }

  void row(const notify::Notification& n) {
    if (m_json) {
      json_row(n);
    } else {
      human_row(n);
    }
    ++m_rows;
  }

  // Writes what the rows made; false when the output would not take it.
  bool flush() {
    const bool written = std::fwrite(m_out.data(), 1, m_out.size(), stdout) == m_out.size();
    m_out.clear();
    return written;
  }

  void footer() {
    if (m_json || !m_legend) return;
    if (m_rows > 0) std::fputc('\n', stdout);
    std::printf("%zu notification%s listed.\n", m_rows, m_rows == 1 ? "" : "s");
  }

 private:
  static constexpr int kNextWidth = 29;  // "Thu 2026-12-24 04:34:00 CEST" and a longer zone
  static constexpr int kLeftWidth = 19;  // "2 weeks 6 days left"

  // The first key of a row is written with its brace.
  void key(std::string_view name) {
    m_out += ",\"";
    m_out += name;
    m_out += "\":";
  }

  // The fields of earlier versions first, unchanged, so that their readers keep working.
  void json_row(const notify::Notification& n) {
    const bool signalled = (n.status & CNS_SIGNALLED) != 0;
    m_out += "{\"handle\":";
    append_number(m_out, handle_value(n.key));
    key("type");
    append_number(m_out, n.type);
    key("application");
    notify::append_json_string(m_out, n.application);
    key("arguments");
    if (n.has_arguments) {
      notify::append_json_string(m_out, n.arguments);
    } else {
      m_out += "null";
    }
    key("start");
    m_out += '"';
    append_wall_time(m_out, n.start);
    m_out += '"';
    key("status");
    m_out += signalled ? "\"signalled\"" : "\"pending\"";
    if (const auto own = n.type == CNT_TIME ? decode_own_arguments(n.arguments) : std::nullopt) {
      key("days");
      append_json_days(m_out, own->days);
      key("time");
      m_out += '"';
      append_fixed(m_out, own->hour, 2);
      m_out += ':';
      append_fixed(m_out, own->minute, 2);
      m_out += '"';
      key("options");
      append_json_options(m_out, own->flags);
      key("command");
      notify::append_json_string(m_out, own->command);
    }
    ZoneDays::Placed placed;
    if (m_zones.place(n, placed)) {
      key("start_rfc3339");
      m_out += '"';
      append_rfc3339(m_out, placed.wall, placed.utc_offset);
      m_out += '"';
      key("zone");
      m_out += '"';
      m_out += placed.abbreviation;  // letters, digits and signs only
      m_out += '"';
    }
    m_out += "}\n";
  }

  void human_row(const notify::Notification& n) {
    ZoneDays::Placed placed;
    const bool known = m_zones.place(n, placed);
    char next[64] = "-";
    if (known) {
      const SYSTEMTIME& st = placed.wall;
      std::snprintf(next, sizeof next, "%s %04u-%02u-%02u %02u:%02u:%02u %s",
                    kDayNames[st.wDayOfWeek % 7], st.wYear, st.wMonth, st.wDay, st.wHour,
                    st.wMinute, st.wSecond, placed.abbreviation);
    }
    std::string left = "-";
    if (known && waits_for_its_start(n)) {
      const auto left_for =
          std::chrono::floor<std::chrono::seconds>(placed.instant - clk::DeviceClock::now());
      left = left_for.count() >= 0 ? format_time_span(left_for) + " left" : "overdue";
    }
    char columns[160];
    std::snprintf(columns, sizeof columns, "%-*s  %-*s  %-13lld  ", kNextWidth, next, kLeftWidth,
                  left.c_str(), handle_value(n.key));
    m_out += columns;
    const std::size_t type_at = m_out.size();
    append_type(m_out, n.type);
    m_out.append(type_at + 11 > m_out.size() ? type_at + 11 - m_out.size() : 0, ' ');
    m_out += (n.status & CNS_SIGNALLED) != 0 ? "  signalled  " : "  pending    ";
    m_out += platform::system::to_host(n.application);
    if (const auto own = n.type == CNT_TIME ? decode_own_arguments(n.arguments) : std::nullopt) {
      m_out += "  [" + day_names(own->days) + " ";
      char time[16];
      std::snprintf(time, sizeof time, "%02u:%02u", own->hour, own->minute);
      m_out += time;
      m_out += " " + option_names(own->flags) + "] " + platform::core::to_host(own->command);
    } else if (n.has_arguments) {
      m_out += "  " + platform::core::to_host(n.arguments);
    }
    m_out += '\n';
  }

  bool m_json;
  bool m_legend;
  std::size_t m_rows = 0;
  std::string m_out;
  ZoneDays m_zones;
};

}  // namespace

int list_notifications(bool json, bool legend) {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  if (!db->read_each_once()) return report_last_error("cannot read the notifications");
  Listing listing(json, legend);
  std::vector<notify::Notification> page;
  bool headed = false;
  for (std::int64_t after = 0;;) {
    const auto count = db->page_after(after, kListPage, page);
    if (!count) return report_last_error("cannot read the notifications");
    if (*count > 0 && !headed) {
      listing.header();
      headed = true;
    }
    for (std::size_t i = 0; i < *count; ++i) listing.row(page[i]);
    if (!listing.flush()) return report("cannot write the list");
    if (*count < kListPage) break;
    after = page[*count - 1].order;
  }
  listing.footer();
  return std::fflush(stdout) == 0 ? 0 : report("cannot write the list");
}

}  // namespace device::tool
