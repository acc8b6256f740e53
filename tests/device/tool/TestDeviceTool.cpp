// The device tool from outside: its commands' output, its service control, and bad input,
// which gets one line on stderr, a non-zero exit and no change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "device/service/Service.h"
#include "platform/core/Clock.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

std::vector<nlohmann::json> json_lines(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

class DeviceTool : public ::testing::Test {
 protected:
  DeviceTool() { platform::notify::install_device_clock(); }

  // "YYYY-MM-DD" and the rest, in a year `years` after the device clock's: what is registered
  // there never fires while the service runs. The month and day are the caller's, so a row can
  // name a date that exists in no year.
  static std::string in_year(int years, const std::string& rest) {
    const int year = platform::core::to_local(platform::core::DeviceClock::now()).wYear + years;
    return std::to_string(year) + "-" + rest;
  }

  TempDevice m_device;
  const std::string m_year = in_year(2, "");  // "YYYY-"
};

TEST_F(DeviceTool, AddListRemove) {
  const auto added = run_tool({"add", "--application", "\\usr\\bin\\true", "--arguments", "-x y",
                               "--at", m_year + "01-02 03:04"});
  ASSERT_EQ(added.status, 0) << added.err;
  // The scheduler's own string: Monday to Friday, enabled and wake, 07:30.
  const std::string own = "\xc2\xbe\xc2\x83H_ \\bin\\sync /quiet";
  const auto own_added = run_tool({"add", "--application", "\\apps\\Morrowset", "--arguments", own,
                                   "--at", m_year + "01-03 07:30:00"});
  ASSERT_EQ(own_added.status, 0) << own_added.err;
  const auto event =
      run_tool({"add", "--application", "\\x", "--at", m_year + "01-04 00:00", "--type", "1"});
  ASSERT_EQ(event.status, 0) << event.err;

  const auto listed = run_tool({"list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = json_lines(listed.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["handle"].get<long long>(), std::stoll(added.out));
  EXPECT_EQ(lines[0]["type"], 2);
  EXPECT_EQ(lines[0]["application"], "\\usr\\bin\\true");
  EXPECT_EQ(lines[0]["arguments"], "-x y");
  EXPECT_EQ(lines[0]["start"], m_year + "01-02 03:04:00");
  EXPECT_EQ(lines[0]["status"], "pending");
  EXPECT_FALSE(lines[0].contains("days"));
  EXPECT_EQ(lines[1]["days"], nlohmann::json({"Mon", "Tue", "Wed", "Thu", "Fri"}));
  EXPECT_EQ(lines[1]["time"], "07:30");
  EXPECT_EQ(lines[1]["options"], nlohmann::json({"enabled", "wake"}));
  EXPECT_EQ(lines[1]["command"], "\\bin\\sync /quiet");
  EXPECT_EQ(lines[2]["type"], 1);
  EXPECT_TRUE(lines[2]["arguments"].is_null());

  ASSERT_EQ(run_tool({"remove", added.out.substr(0, added.out.size() - 1)}).status, 0);
  EXPECT_EQ(json_lines(run_tool({"list", "--json"}).out).size(), 2u);
}

TEST_F(DeviceTool, PowerAndClock) {
  EXPECT_EQ(run_tool({"power"}).out, "on\n");
  ASSERT_EQ(run_tool({"power", "suspended"}).status, 0);
  EXPECT_EQ(run_tool({"power"}).out, "suspended\n");

  const std::string set = in_year(3, "05-06 07:08:09");
  ASSERT_EQ(run_tool({"clock", "set", set}).status, 0);
  // The device clock runs on from what was set.
  EXPECT_EQ(run_tool({"clock"}).out.substr(0, 15), set.substr(0, 15));
  ASSERT_EQ(run_tool({"clock", "reset"}).status, 0);
  EXPECT_NE(run_tool({"clock"}).out.substr(0, 4), set.substr(0, 4));
}

TEST_F(DeviceTool, AFiringWakesASuspendedDeviceToUnattended) {
  ASSERT_EQ(run_tool({"power", "suspended"}).status, 0);
  const std::u16string args = u"x";
  register_notification(u"\\bin\\true", &args, device_time_in(1));
  ASSERT_TRUE(wait_for_log("start", 1));
  EXPECT_EQ(run_tool({"power"}).out, "unattended\n");
}

TEST_F(DeviceTool, ABareNameOrAPathFromTheRootIsTaken) {
  for (const char* application : {"true", "\\w\\rec.sh", "/w/rec.sh"}) {
    SCOPED_TRACE(application);
    const ProgramResult added =
        run_tool({"add", "--application", application, "--at", m_year + "01-01 10:00"});
    EXPECT_EQ(added.status, 0) << added.err;
  }
}

// The device keeps bytes that are not UTF-8 as escapes, which go back out as the same bytes.
TEST_F(DeviceTool, NamesAndArgumentsThatAreNotUtf8AreKeptByteForByte) {
  const ProgramResult added = run_tool({"add", "--application", "\\tmp\\caf\xE9", "--arguments",
                                        "x\xFFy", "--at", m_year + "01-01 10:00"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string listed = run_tool({"list"}).out;
  // The application as a host path; neither it nor the arguments changed by a byte.
  EXPECT_NE(listed.find("  /tmp/caf\xE9  x\xFFy\n"), std::string::npos) << listed;
}

TEST_F(DeviceTool, BadInputChangesNothing) {
  ASSERT_EQ(
      run_tool({"add", "--application", "\\bin\\true", "--at", m_year + "01-01 00:00"}).status, 0);
  const std::string before = run_tool({"list", "--json"}).out;
  const std::string power_before = run_tool({"power"}).out;
  // 2 for a command line the tool cannot use, 1 for one the device refuses.
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    int status = 2;
  };
  const Row rows[] = {
      {"no command", {}},
      {"unknown command", {"frobnicate"}},
      {"add without --at", {"add", "--application", "\\bin\\true"}},
      {"add without --application", {"add", "--at", m_year + "01-01 00:00"}},
      {"a date that does not exist",
       {"add", "--application", "\\a", "--at", m_year + "02-30 10:00"}},
      {"month 13", {"add", "--application", "\\a", "--at", m_year + "13-01 10:00"}},
      {"hour 24", {"add", "--application", "\\a", "--at", m_year + "01-01 24:00"}},
      {"words for a time", {"add", "--application", "\\a", "--at", "tomorrow"}},
      {"trailing text", {"add", "--application", "\\a", "--at", m_year + "01-01 10:00:00x"}},
      {"type not a number",
       {"add", "--application", "\\a", "--at", m_year + "01-01 10:00", "--type", "abc"}},
      {"type beyond 32 bits",
       {"add", "--application", "\\a", "--at", m_year + "01-01 10:00", "--type", "4294967296"}},
      // The database refuses an empty application.
      {"empty application", {"add", "--application", "", "--at", m_year + "01-01 10:00"}, 1},
      // The service works from the root; a bare name is searched in PATH.
      {"relative application with a folder",
       {"add", "--application", "w\\rec.sh", "--at", m_year + "01-01 10:00"}},
      {"relative host-style folder",
       {"add", "--application", "./rec.sh", "--at", m_year + "01-01 10:00"}},
      {"arguments beyond 32767",
       {"add", "--application", "\\a", "--arguments", std::string(32'768, 'x'), "--at",
        m_year + "01-01 10:00"},
       1},
      {"remove: not a number", {"remove", "abc"}},
      {"remove: not a notification handle", {"remove", "12"}},
      {"remove: unknown handle", {"remove", "1099511627999"}, 1},
      {"remove: negative", {"remove", "-1"}},
      {"power: unknown state", {"power", "asleep"}},
      {"host-power: neither on nor off", {"host-power", "yes"}},
      {"host-power: two settings", {"host-power", "on", "off"}},
      {"clock set: no time", {"clock", "set"}},
      {"clock set: bad time", {"clock", "set", m_year + "01-01 10:61"}},
      {"clock: unknown subcommand", {"clock", "forward"}},
      {"list: unknown flag", {"list", "--yaml"}},
      {"clock zone: not a zone", {"clock", "zone", "Mars/Olympus"}},
      {"log: -n not a number", {"log", "-n", "ten"}},
      {"log: --since not a time", {"log", "--since", "yesterday"}},
      {"an unknown command after an option", {"--version", "lst"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto result = run_tool(row.arguments);
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "not one line: " << result.err;
    EXPECT_EQ(result.err.rfind("morrowset-device: ", 0), 0u) << result.err;
  }
  EXPECT_EQ(run_tool({"list", "--json"}).out, before);
  EXPECT_EQ(run_tool({"power"}).out, power_before);
  EXPECT_EQ(run_tool({"host-power"}).out, "off\n");
}

TEST_F(DeviceTool, AnUnknownCommandIsNamedWithTheNearest) {
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::string said;
  };
  const Row rows[] = {
      {"a slip",
       {"lst"},
       "morrowset-device: unknown command \"lst\"; did you mean \"list\"? (see morrowset-device "
       "--help)\n"},
      {"a slip before a value",
       {"host-powr", "on"},
       "morrowset-device: unknown command \"host-powr\"; did you mean \"host-power\"? (see "
       "morrowset-device --help)\n"},
      {"a command's command",
       {"clock", "zon", "UTC"},
       "morrowset-device: unknown command \"clock zon\"; did you mean \"clock zone\"? (see "
       "morrowset-device clock --help)\n"},
      {"nothing near",
       {"frobnicate"},
       "morrowset-device: unknown command \"frobnicate\" (see morrowset-device --help)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto result = run_tool(row.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, row.said);
  }
  // A value is no command, even where it looks like one.
  const auto added = run_tool(
      {"add", "--application", "lst", "--arguments", "clock", "--at", m_year + "01-01 10:00"});
  EXPECT_EQ(added.status, 0) << added.err;
}

// -n keeps the last records, --since those from a time on, and both the last of those; the
// registrations get their times from the device clock, set back and forth.
TEST_F(DeviceTool, LogKeepsTheLastRecordsAndThoseSinceATime) {
  const auto register_at = [&](const std::string& device_time, const std::string& day) {
    ASSERT_EQ(run_tool({"clock", "set", device_time}).status, 0);
    ASSERT_EQ(run_tool({"add", "--application", "\\bin\\true", "--at", "2031-" + day}).status, 0);
  };
  ASSERT_EQ(run_tool({"clock", "zone", "UTC"}).status, 0);
  register_at("2030-05-01 10:00", "01-01 00:00");
  register_at("2030-05-03 10:00", "01-03 00:00");
  // Set back: the log's order is not its times'.
  register_at("2030-05-02 10:00", "01-02 00:00");
  // The registrations' days, in the order printed.
  const auto starts = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto& line : json_lines(text)) {
      if (line["kind"] == "register")
        out.push_back(line["fields"]["start"].get<std::string>().substr(5, 5));
    }
    return out;
  };
  const auto log = [](std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"log", "--json"});
    const auto result = run_tool(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  };
  std::vector<std::string> all;
  {
    std::istringstream in(log({}));
    for (std::string line; std::getline(in, line);) all.push_back(line + "\n");
  }
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(starts(log({})), (std::vector<std::string>{"01-01", "01-03", "01-02"}));
  EXPECT_EQ(log({"-n", "2"}), all[all.size() - 2] + all[all.size() - 1]);
  EXPECT_EQ(log({"--lines", "0"}), "");
  EXPECT_EQ(log({"-n", "999"}), log({}));
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> starts;
  };
  const Row rows[] = {
      {"from a date's midnight", {"--since", "2030-05-02"}, {"01-03", "01-02"}},
      {"from a time, with a T", {"--since", "2030-05-02T10:00:01"}, {"01-03"}},
      {"from after the last", {"--since", "2030-05-04"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(starts(log(row.arguments)), row.starts);
  }
  // The last record from a time on, where the clock set back wrote it last.
  const auto last_since = json_lines(log({"--since", "2030-05-01 12:00", "-n", "1"}));
  ASSERT_EQ(last_since.size(), 1u);
  EXPECT_EQ(last_since[0]["fields"]["start"], "2031-01-02 00:00:00");
  ASSERT_EQ(run_tool({"clock", "reset"}).status, 0);
}

// Off, status says what it always said; on, a second line gives the service's word on waking
// the machine, which here depends on the host (an RTC that can wake it, CAP_WAKE_ALARM).
TEST_F(DeviceTool, HostPowerIsASettingThatStatusShows) {
  EXPECT_EQ(run_tool({"host-power"}).out, "off\n");
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const auto off = run_tool({"status"});
  EXPECT_EQ(off.out.find('\n'), off.out.size() - 1) << "one line while off: " << off.out;
  // Pending, so that a service that can wake the machine arms for it.
  ASSERT_EQ(
      run_tool({"add", "--application", "\\bin\\true", "--at", in_year(1, "01-01 10:00")}).status,
      0);
  ASSERT_EQ(run_tool({"host-power", "on"}).status, 0);
  EXPECT_EQ(run_tool({"host-power"}).out, "on\n");
  // The setting notifies the service, which then says whether it can wake the machine.
  ASSERT_TRUE(wait_for_log("wake-alarm", 1)) << "the service said nothing of waking";
  const auto on = run_tool({"status"});
  EXPECT_EQ(on.status, 0);
  const std::string second = on.out.substr(on.out.find('\n') + 1);
  const bool woken = second.rfind("host power: on; the machine is woken for each run: ", 0) == 0;
  const bool not_woken = second.rfind("host power: on; the machine will not be woken: ", 0) == 0;
  EXPECT_TRUE(woken || not_woken) << on.out;
  const auto said = log_fields("wake-alarm");
  EXPECT_NE(said[0].find(not_woken ? "\"unavailable\"" : "\"armed\""), std::string::npos)
      << said[0];
  ASSERT_EQ(run_tool({"host-power", "off"}).status, 0);
  EXPECT_EQ(log_fields("host-power"),
            (std::vector<std::string>{R"({"on":true})", R"({"on":false})"}));
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_EQ(run_tool({"status"}).out, "stopped\n");
}

TEST_F(DeviceTool, ServiceControl) {
  EXPECT_EQ(run_tool({"status"}).status, 3);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  EXPECT_EQ(run_tool({"start"}).status, 0) << "a running service counts as started";
  const auto status = run_tool({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out.rfind("running (pid ", 0), 0u) << status.out;
  EXPECT_TRUE(std::filesystem::exists(m_device.path() / platform::notify::kServiceSocketName));

  // A status of its own, which the unit neither counts a failure nor restarts on.
  const auto second = run_tool({"serve"});
  EXPECT_EQ(second.status, device::service::kAnotherServiceServes);
  EXPECT_NE(second.err.find("already runs"), std::string::npos) << second.err;

  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_EQ(run_tool({"status"}).status, 3);
  EXPECT_FALSE(std::filesystem::exists(m_device.path() / platform::notify::kServiceSocketName));
  const auto stops = log_fields("service");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_NE(stops[1].find("\"event\":\"stop\""), std::string::npos) << stops[1];
}

// Merges the write-ahead log into the file and returns the page of the notification table's
// first leaf, with SQLite itself.
std::size_t first_leaf_page(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::size_t page = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT pageno FROM dbstat WHERE name = 'notification' AND "
                           "pagetype = 'leaf' ORDER BY pageno LIMIT 1",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      page = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return page;
}

TEST_F(DeviceTool, CheckReadsTheWholeFileAndTheServiceRefusesADamagedOne) {
  const std::string application = "\\" + std::string(300, 'a');
  for (int i = 0; i < 60; ++i) {
    ASSERT_EQ(run_tool({"add", "--application", application.substr(0, 250), "--at",
                        m_year + "01-02 03:04"})
                  .status,
              0);
  }
  const auto good = run_tool({"check"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "ok\n");
  ASSERT_EQ(run_tool({"stop"}).status, 0);

  // A leaf in the middle of the notifications: opening does not read it, the check does.
  const auto file = m_device.path() / platform::notify::kDatabaseName;
  const std::size_t page = first_leaf_page(file);
  ASSERT_GT(page, 1u);
  std::string bytes = morrowset::test::read_file(file);
  ASSERT_GT(bytes.size(), page * 4096);
  for (std::size_t i = (page - 1) * 4096; i < (page - 1) * 4096 + 200; ++i) bytes[i] = '\x55';
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  for (const char* extra : {"-wal", "-shm"}) std::filesystem::remove(file.string() + extra);

  const auto damaged = run_tool({"check"});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_FALSE(damaged.out.empty());
  EXPECT_NE(damaged.out, "ok\n");
  EXPECT_NE(damaged.err.find(file.string() + " is damaged"), std::string::npos) << damaged.err;
  const auto serve = run_tool({"serve"});
  EXPECT_EQ(serve.status, 1);
  EXPECT_NE(serve.err.find(file.string() + " is damaged"), std::string::npos) << serve.err;
  EXPECT_EQ(run_tool({"status"}).status, 3);
  EXPECT_TRUE(morrowset::test::read_file(file) == bytes) << "the damaged file was changed";
}

TEST_F(DeviceTool, LogFollowSeesNewRecords) {
  BackgroundProgram follow(bin_dir() / "morrowset-device", {"log", "--follow", "--json"});
  ASSERT_TRUE(follow.started());

  std::string seen;
  const auto shows_registration = [&](const std::string& handle) {
    return wait_until([&] {
      follow.read_available(seen);
      return seen.find("\"kind\":\"register\"") != std::string::npos &&
             seen.find(handle) != std::string::npos;
    });
  };
  // The first may arrive with the backlog; the second only by following.
  bool found = true;
  for (const char* day : {"01-01 00:00", "01-02 00:00"}) {
    const auto added = run_tool({"add", "--application", "\\bin\\true", "--at", m_year + day});
    found = found && shows_registration(added.out.substr(0, added.out.size() - 1));
  }
  EXPECT_TRUE(found) << seen;
}

// A record another program wrote into the file, its fields not JSON, still prints as one JSON
// object in `log --json`, with the text kept beside empty fields.
TEST_F(DeviceTool, LogJsonStaysJsonForARecordThatIsNotOurs) {
  ASSERT_EQ(run_tool({"log"}).status, 0);  // makes the database
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((m_device.path() / "notifications.db").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  const char* insert =
      "INSERT INTO event_log (at, kind, fields) VALUES "
      "(-9223372036854775808, 'odd\"kind', 'not json {'), (0, 'x', '{\"a\":1}')";
  ASSERT_EQ(sqlite3_exec(db, insert, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);

  const auto log = run_tool({"log", "--json"});
  ASSERT_EQ(log.status, 0) << log.err;
  const auto lines = json_lines(log.out);
  ASSERT_GE(lines.size(), 2u);
  const auto& foreign = lines[lines.size() - 2];
  EXPECT_EQ(foreign["kind"], "odd\"kind");
  EXPECT_EQ(foreign["fields"], nlohmann::json::object());
  EXPECT_EQ(foreign["fields_text"], "not json {");
  EXPECT_EQ(lines.back()["fields"]["a"], 1);
}

// The day of the last Sunday of a month with 31 days, in `year`: Europe's clock changes.
int last_sunday(int year, int month) {
  SYSTEMTIME last{};
  last.wYear = static_cast<WORD>(year);
  last.wMonth = static_cast<WORD>(month);
  last.wDay = 31;
  const auto normal = platform::core::from_ticks(*platform::core::to_ticks(last));
  return 31 - normal->wDayOfWeek;
}

// list --json keeps its fields and adds the instant as RFC 3339 and the zone, in the device's
// zone whatever the tool's TZ: on both sides of each clock change, in the hour that does not
// exist (which fires at the change) and in the one that happens twice (the first time).
TEST_F(DeviceTool, ListGivesEachStartItsOffsetInTheDeviceZone) {
  ASSERT_EQ(run_tool({"clock", "zone", "Europe/Berlin"}).status, 0);
  const int year = platform::core::to_local(platform::core::DeviceClock::now()).wYear + 2;
  const std::string y = std::to_string(year) + "-";
  char spring[16], autumn[16];
  std::snprintf(spring, sizeof spring, "03-%02d", last_sunday(year, 3));
  std::snprintf(autumn, sizeof autumn, "10-%02d", last_sunday(year, 10));
  struct Row {
    const char* label;
    std::string at;
    std::string rfc3339;
    const char* zone;
  } rows[] = {
      {"winter", y + "01-15 12:00", y + "01-15T12:00:00+01:00", "CET"},
      {"summer", y + "07-15 12:00", y + "07-15T12:00:00+02:00", "CEST"},
      {"before the spring change", y + spring + " 01:30", y + spring + "T01:30:00+01:00", "CET"},
      {"in the missing hour", y + spring + " 02:30", y + spring + "T03:00:00+02:00", "CEST"},
      {"after the spring change", y + spring + " 03:30", y + spring + "T03:30:00+02:00", "CEST"},
      {"in the doubled hour", y + autumn + " 02:30", y + autumn + "T02:30:00+02:00", "CEST"},
      {"after the autumn change", y + autumn + " 12:00", y + autumn + "T12:00:00+01:00", "CET"},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(run_tool({"add", "--application", "\\bin\\true", "--at", row.at}).status, 0)
        << row.label;
  }
  EnvGuard tz("TZ", "Asia/Tokyo");
  const auto listed = run_tool({"list", "--json"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto lines = json_lines(listed.out);
  ASSERT_EQ(lines.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].label);
    EXPECT_EQ(lines[i]["start"], rows[i].at + ":00") << "the stored wall time, as before";
    EXPECT_EQ(lines[i]["start_rfc3339"], rows[i].rfc3339);
    EXPECT_EQ(lines[i]["zone"], rows[i].zone);
  }
}

// The plain listing: a header, the time left, the zone, host paths, and a count.
TEST_F(DeviceTool, ListPrintsColumnsUnderAHeader) {
  EXPECT_EQ(run_tool({"list"}).out, "0 notifications listed.\n");
  ASSERT_EQ(run_tool({"clock", "zone", "UTC"}).status, 0);
  const SYSTEMTIME soon = platform::core::to_local(platform::core::DeviceClock::now() +
                                                   std::chrono::seconds{2 * 3600 + 600});
  char at[32];
  std::snprintf(at, sizeof at, "%04u-%02u-%02u %02u:%02u", soon.wYear, soon.wMonth, soon.wDay,
                soon.wHour, soon.wMinute);
  ASSERT_EQ(run_tool({"add", "--application", "\\usr\\bin\\touch", "--arguments", "x y", "--at",
                      at})
                .status,
            0);
  const auto listed = run_tool({"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::istringstream in(listed.out);
  std::string header, row, blank, count;
  std::getline(in, header);
  std::getline(in, row);
  std::getline(in, blank);
  std::getline(in, count);
  EXPECT_EQ(header.find("NEXT"), 0u) << header;
  for (const char* column : {"LEFT", "HANDLE", "TYPE", "STATUS", "APPLICATION"})
    EXPECT_NE(header.find(column), std::string::npos) << column << " in " << header;
  // Two hours and ten minutes ahead, less the seconds already gone this minute.
  EXPECT_NE(row.find(std::string(at) + ":00 UTC"), std::string::npos) << row;
  EXPECT_TRUE(row.find("2h 9min left") != std::string::npos ||
              row.find("2h 10min left") != std::string::npos)
      << row;
  EXPECT_EQ(row.find("2h"), header.find("LEFT")) << "LEFT under its header:\n"
                                                 << header << "\n" << row;
  EXPECT_NE(row.find("/usr/bin/touch  x y"), std::string::npos) << row;
  EXPECT_EQ(blank, "");
  EXPECT_EQ(count, "1 notification listed.");
  const auto bare = run_tool({"list", "--no-legend"});
  EXPECT_EQ(bare.out, row + "\n");
}

}  // namespace
}  // namespace morrowset::test
