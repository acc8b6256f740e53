// The scheduled run from end to end: the real service fires a notification, the real morrowset
// re-arms it, powers the device, runs a recording script and tidies up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notify.h"
#include "platform/core/Text.h"
#include "platform/system/Paths.h"
#include "schedule/ScheduleEntry.h"
#include "tests/app/e2e/EventLog.h"
#include "tests/support/Dates.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "tests/support/Triggers.h"
#include "tests/support/Wait.h"
#include "windows.h"

namespace morrowset::test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Long enough for a loaded, sanitised machine; only a hang reaches it.
constexpr std::chrono::seconds kGenerous(120);

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

struct Pending {
  HANDLE handle;
  DWORD status;
  std::u16string application;
  std::u16string arguments;
  SYSTEMTIME start;
};

std::vector<Pending> Notifications() {
  std::vector<Pending> result;
  HANDLE handles[64];
  DWORD count = 0;
  if (!CeGetUserNotificationHandles(handles, 64, &count)) return result;
  std::vector<BYTE> buffer(65536);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    DWORD needed = 0;
    if (!CeGetUserNotification(handles[i], static_cast<DWORD>(buffer.size()), &needed,
                               buffer.data())) {
      continue;
    }
    const auto* h = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    result.push_back({h->hNotification, h->dwStatus, h->pcent->lpszApplication,
                      h->pcent->lpszArguments, h->pcent->stStartTime});
  }
  return result;
}

bool IsAt(const SYSTEMTIME& t, const SYSTEMTIME& expected) {
  return t.wYear == expected.wYear && t.wMonth == expected.wMonth && t.wDay == expected.wDay &&
         t.wHour == expected.wHour && t.wMinute == expected.wMinute && t.wSecond == 0;
}

// The device instant of a log line ("at":"YYYY-MM-DD HH:MM:SS.mmm"), in ms within its day.
long DeviceMs(const std::string& line) {
  const std::size_t at = line.find("\"at\":\"");
  if (at == std::string::npos) return 0;
  const std::string t = line.substr(at + 6 + 11, 12);  // HH:MM:SS.mmm
  return ((std::stol(t.substr(0, 2)) * 60 + std::stol(t.substr(3, 2))) * 60 +
          std::stol(t.substr(6, 2))) *
             1000 +
         std::stol(t.substr(9, 3));
}

class ScheduledRunEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bin_dir().empty()) << "MORROWSET_BIN names the build's bin folder";
    m_script = m_device.path() / "record.sh";
    std::ofstream script(m_script);
    // It notes its start, takes a second, and notes the power state as it ends.
    script << "#!/bin/sh\necho \"started $*\" >> \"$MORROWSET_DEVICE/record.log\"\nsleep 1\n"
           << "echo \"power $('" << (bin_dir() / "morrowset-device").string()
           << "' power)\" >> \"$MORROWSET_DEVICE/record.log\"\n";
    script.close();
    fs::permissions(m_script, fs::perms::owner_all);
    // The device's zone, in which the service, the tool and morrowset read local times.
    Tool({"clock", "zone", "Europe/Berlin"});
  }

  // Registers `entry` to fire at `start`, as Apply would have left it, for the built morrowset.
  HANDLE Register(const CScheduleEntry& entry, const SYSTEMTIME& start) {
    WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
    entry.FormatArguments(arguments);
    const std::u16string text = arguments;
    return register_notification(device_path(bin_dir() / "morrowset"), &text, start);
  }

  CScheduleEntry Weekdays(BYTE flags, const std::string& scriptArgument) {
    CScheduleEntry entry;
    entry.m_days = 0xBE;
    entry.m_flags = static_cast<BYTE>(0x80 | flags);
    entry.m_hour = 7;
    entry.m_minute = 30;
    const std::u16string command =
        device_path(m_script) + u" " + std::u16string(scriptArgument.begin(), scriptArgument.end());
    command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
    return entry;
  }

  // Waits until the script has ended and the fired notification is replaced by its re-arming.
  ::testing::AssertionResult RanAndReArmed(HANDLE fired) {
    const fs::path record = m_device.path() / "record.log";
    const bool done = wait_until(
        [&] {
          const std::vector<Pending> all = Notifications();
          return read_file(record).find("power") != std::string::npos && all.size() == 1 &&
                 all[0].handle != fired;
        },
        kGenerous);
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << read_file(record) << Tool({"list", "--json"}) << Tool({"log"});
  }

  std::string Tool(const std::vector<std::string>& args) {
    const ProgramResult o = run_tool(args);
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  // A week more than a year after the real clock's: the service runs on the real clock until
  // the test sets the device clock, so nothing fires before the test moves it there.
  SYSTEMTIME OnDay(int days, WORD hour, WORD minute, WORD second = 0) const {
    return day_after(m_monday, days, hour, minute, second);
  }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  TempDevice m_device;
  const SYSTEMTIME m_monday = monday_ahead();
  fs::path m_script;
};

TEST_F(ScheduledRunEndToEnd, MondayRunWakesRunsSuspendsAndReArmsForTuesday) {
  const CScheduleEntry entry = Weekdays(SCHED_WAKE | SCHED_ENABLED | SCHED_SUSPEND, "monday");
  HANDLE monday = Register(entry, OnDay(0, 7, 30));
  ASSERT_NE(monday, nullptr) << GetLastError();
  Tool({"power", "suspended"});
  Tool({"clock", "set", wall_text(OnDay(0, 7, 29, 58))});

  const fs::path record = m_device.path() / "record.log";
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<Pending> all = Notifications();
        return read_file(record).find("power") != std::string::npos && all.size() == 1 &&
               all[0].handle != monday && Tool({"power"}).find("suspended") != std::string::npos;
      },
      kGenerous))
      << read_file(record) << Tool({"list", "--json"}) << Tool({"log"});

  const std::vector<Pending> left = Notifications();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].application, device_path(bin_dir() / "morrowset"));
  WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(arguments);
  EXPECT_EQ(left[0].arguments, std::u16string(arguments));
  EXPECT_TRUE(IsAt(left[0].start, OnDay(1, 7, 30)));
  EXPECT_EQ(left[0].status, 0u);

  // The script saw the device still on when it ended: the run waited for it before the off key.
  EXPECT_EQ(read_file(record), "started monday\npower on\n");

  // The whole sequence as the device logged it, in order.
  const std::vector<std::string> log = LogLines();
  const std::string due = "\"due\":\"" + wall_text(OnDay(0, 7, 30)) + "\"";
  const std::string tuesday = "\"start\":\"" + wall_text(OnDay(1, 7, 30)) + "\"";
  const std::string monday_start = "\"start\":\"" + wall_text(OnDay(0, 7, 30)) + "\"";
  const std::string all = Joined(log);
  const std::vector<std::vector<std::string>> sequence = {
      {"\"power\"", "\"from\":\"suspended\"", "\"to\":\"unattended\""},
      {"\"register\"", tuesday},  // re-armed for Tuesday
      {"\"power\"", "\"to\":\"on\""},
      {"\"process\"", "record.sh", "\"arguments\":[\"monday\"]"},  // the command starts
      {"\"key\"", "\"vk\":223", "\"up\":false"},
      {"\"key\"", "\"vk\":223", "\"up\":true"},
      {"\"power\"", "\"to\":\"suspended\""},
      {"\"remove\"", monday_start},  // Monday's, once it has fired
      {"\"exit\"", "\"code\":0"},
  };
  std::vector<long> at;
  long from = 0;
  for (const auto& fragments : sequence) {
    const long line = FindLine(log, from, fragments);
    ASSERT_GE(line, 0) << "missing after line " << from << ": " << fragments[0] << "\n" << all;
    at.push_back(line);
    from = line + 1;
  }
  // The service fires: its record follows the wake, but the program it started may have logged
  // before it (the lead child starts the program at the instant; the service records it after).
  EXPECT_GE(FindLine(log, at[0] + 1, {"\"start\"", due, "\"exec_lateness_ms\""}), 0) << all;
  // Nothing removed but Monday's, nothing registered but Tuesday's.
  EXPECT_EQ(FindLine(log, at[7] + 1, {"\"remove\""}), -1) << all;
  EXPECT_EQ(FindLine(log, at[1] + 1, {"\"register\""}), -1) << all;
  // The device was given its 2 s between power-on and the start.
  EXPECT_GE(DeviceMs(log[at[3]]) - DeviceMs(log[at[2]]), 2000) << all;
}

TEST_F(ScheduledRunEndToEnd, FridayRunReArmsForMonday) {
  const CScheduleEntry entry = Weekdays(SCHED_ENABLED, "friday");
  HANDLE friday = Register(entry, OnDay(4, 7, 30));
  ASSERT_NE(friday, nullptr) << GetLastError();
  Tool({"clock", "set", wall_text(OnDay(4, 7, 29, 58))});
  ASSERT_TRUE(RanAndReArmed(friday));
  EXPECT_TRUE(IsAt(Notifications()[0].start, OnDay(7, 7, 30)));
}

// Mended: the command a run started outlives the run, and its end was recorded nowhere (the
// "exit" there was the run's own). The service adopts it and records it with its notification.
TEST_F(ScheduledRunEndToEnd, TheCommandsOwnEndIsRecordedAfterTheRunHasEnded) {
  const CScheduleEntry entry = Weekdays(SCHED_ENABLED, "friday");
  HANDLE friday = Register(entry, OnDay(4, 7, 30));
  ASSERT_NE(friday, nullptr) << GetLastError();
  Tool({"clock", "set", wall_text(OnDay(4, 7, 29, 58))});
  const std::string process = "\"path\":\"" + m_script.string() + "\"";
  const auto command_end = [&] {
    for (const std::string& line : LogLines())
      if (line.find("\"exit\"") != std::string::npos && line.find(process) != std::string::npos)
        return line;
    return std::string();
  };
  ASSERT_TRUE(wait_until([&] { return !command_end().empty(); }, kGenerous)) << Tool({"log"});
  const std::string end = command_end();
  const std::string handle =
      std::to_string(reinterpret_cast<std::uintptr_t>(friday));
  EXPECT_THAT(end, HasSubstr("\"handle\":" + handle));
  EXPECT_THAT(end, HasSubstr("\"status\":{\"code\":0}"));
  EXPECT_THAT(end, HasSubstr("\"arguments\":[\"friday\"]"));
  // It sleeps a second; the run that started it had long ended.
  const std::size_t at = end.find("\"duration_ms\":");
  ASSERT_NE(at, std::string::npos) << end;
  EXPECT_GE(std::stod(end.substr(at + 14)), 900.0) << end;
}

// Mended: an editor that cannot open used to exit 0, reporting a failure as success.
TEST_F(ScheduledRunEndToEnd, WithoutAScreenTheEditorSaysWhatIsMissingAndFails) {
  // No display of either kind and no forced renderer: nothing to open the editor on.
  const EnvGuard display("DISPLAY", nullptr);
  const EnvGuard wayland("WAYLAND_DISPLAY", nullptr);
  const EnvGuard renderer("MORROWSET_UI", nullptr);
  const ProgramResult o = run_program(bin_dir() / "morrowset", {});
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("the editor cannot open: "));
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  EXPECT_TRUE(Notifications().empty()) << "nothing stored";
}

TEST_F(ScheduledRunEndToEnd, HelpAndVersionAreAnsweredNotRunAsAnEntry) {
  // Read as an argument string, "--help" would be an entry for Sunday, Tuesday, Wednesday and
  // Friday that runs "p"; no string the program writes is plain ASCII at its start.
  struct Row {
    const char* label;
    const char* option;
    const char* starts;
    const char* says;  // somewhere in the output
  };
  const Row rows[] = {
      // The editor's failure without a screen is part of the contract, not a surprise.
      {"help", "--help", "Usage: morrowset [ARGUMENT-STRING]\n",
       "\n  1  the editor could not open (no display and no terminal"},
      {"version", "--version", "morrowset ", "morrowset "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ProgramResult o = run_program(bin_dir() / "morrowset", {row.option});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind(row.starts, 0), 0u) << o.out;
    EXPECT_THAT(o.out, HasSubstr(row.says));
    EXPECT_EQ(o.err, "");
  }
  EXPECT_TRUE(Notifications().empty()) << "nothing registered";
  // The service's own records may be there; no registration and no started program.
  const std::string log = Tool({"log"});
  EXPECT_EQ(log.find("  register  "), std::string::npos) << log;
  EXPECT_EQ(log.find("\"program\""), std::string::npos) << log;
}

TEST_F(ScheduledRunEndToEnd, RunByHandEveryOutcomeExitsZero) {
  struct Row {
    const char* label;
    std::u16string arguments;
    const char* shown;  // expected on stderr, or null for nothing
  } rows[] = {
      {"malformed: nothing registered, nothing run", u"\u00BE\u0082H_x\\bin\\true", nullptr},
      // The last backslash lies inside the arguments: the whole text is taken as the program.
      {"the viewer command cannot start", u"\u00FE\u0082H_ \\Windows\\viewer.exe \\Temp\\a.txt",
       "Morrowset could not start program"},
      {"an empty command cannot start", u"\u00FE\u0082H_ ", "Morrowset could not start program"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ProgramResult o = run_program(bin_dir() / "morrowset", {Utf8(row.arguments)});
    EXPECT_EQ(o.status, 0);
    if (row.shown != nullptr) {
      EXPECT_THAT(o.err, HasSubstr(row.shown));
    } else {
      EXPECT_EQ(o.err, "");
    }
  }
  // Two well-formed runs re-armed themselves; the malformed one did not.
  EXPECT_EQ(Notifications().size(), 2u);
}

// Mended: the bytes of a folder name that is not UTF-8 went out as three others each, so the
// service could not start a morrowset kept there, nor morrowset the command, and what it
// re-armed named a program that did not exist.
TEST_F(ScheduledRunEndToEnd, FoldersNamedInBytesThatAreNotUtf8KeepEveryByte) {
  const fs::path folder = m_device.path() / "caf\xE9";
  fs::create_directories(folder);
  fs::copy_file(bin_dir() / "morrowset", folder / "morrowset");
  fs::copy_file(m_script, folder / "record.sh");
  CScheduleEntry entry = Weekdays(SCHED_ENABLED, "");
  const std::u16string command = platform::system::to_device((folder / "record.sh").string()) +
                                 u" " + platform::core::to_device("\xFF\xFE");
  command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
  entry.m_command[command.size()] = 0;
  WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(arguments);
  const std::u16string text = arguments;
  const std::u16string own = platform::system::to_device((folder / "morrowset").string());
  HANDLE monday = register_notification(own, &text, OnDay(0, 7, 30));
  ASSERT_NE(monday, nullptr) << GetLastError();
  Tool({"clock", "set", wall_text(OnDay(0, 7, 29, 58))});

  ASSERT_TRUE(RanAndReArmed(monday));
  EXPECT_EQ(read_file(m_device.path() / "record.log").substr(0, 11), "started \xFF\xFE\n");
  const std::vector<Pending> left = Notifications();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].application, own);
  EXPECT_EQ(platform::system::to_host(left[0].application), (folder / "morrowset").string());
  EXPECT_EQ(left[0].arguments, text);
}

// Mended: a path longer than 259 code units was cut to fit, and the cut one stored: the run
// said nothing and its entry named a program that does not exist.
TEST_F(ScheduledRunEndToEnd, AtAPathTooLongToStoreTheRunRegistersNothingAndSaysSo) {
  fs::path folder = m_device.path();
  while (folder.string().size() < 300) folder /= std::string(60, 'd');
  fs::create_directories(folder);
  fs::copy_file(bin_dir() / "morrowset", folder / "morrowset");
  const ProgramResult o = run_program(folder / "morrowset", {Utf8(u"\u00FE\u0082H_ \\bin\\true")});
  EXPECT_EQ(o.status, 0);
  EXPECT_THAT(o.err, HasSubstr("Could not create Notification Trigger"));
  EXPECT_TRUE(Notifications().empty()) << Tool({"list", "--json"});
}

}  // namespace
}  // namespace morrowset::test
