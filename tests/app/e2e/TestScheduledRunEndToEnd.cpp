// The scheduled run from end to end: the real service fires a notification, the real morrowset
// re-arms it, powers the device, runs a recording script and tidies up.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notify.h"
#include "schedule/ScheduleEntry.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "windows.h"

extern char** environ;

namespace morrowset::test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

fs::path BinDir() {
  const char* bin = std::getenv("MORROWSET_BIN");
  return bin != nullptr ? fs::path(bin) : fs::path();
}

std::u16string DevicePath(const fs::path& host) {
  std::u16string device;
  for (char c : host.string()) device += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return device;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program of the build with the given arguments (bytes as they are) and waits for it.
Outcome RunProgram(const fs::path& folder, const std::string& program,
                   std::vector<std::string> args) {
  const fs::path out = folder / "run.out";
  const fs::path err = folder / "run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string path = (BinDir() / program).string();
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome;
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

// Polls until the condition holds or a generous limit passes.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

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

bool IsAt(const SYSTEMTIME& t, WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  return t.wYear == year && t.wMonth == month && t.wDay == day && t.wHour == hour &&
         t.wMinute == minute && t.wSecond == 0;
}

// The kinds of the event log's records, in order, from `morrowset-device log --json`.
std::vector<std::string> LogLines(const fs::path& folder) {
  std::vector<std::string> lines;
  std::istringstream text(RunProgram(folder, "morrowset-device", {"log", "--json"}).out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The index of the first line at or after `from` that holds every fragment, or -1.
long FindLine(const std::vector<std::string>& lines, std::size_t from,
              const std::vector<const char*>& fragments) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const char* f : fragments) all = all && lines[i].find(f) != std::string::npos;
    if (all) return static_cast<long>(i);
  }
  return -1;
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
    ASSERT_FALSE(BinDir().empty()) << "MORROWSET_BIN names the build's bin folder";
    m_script = m_device.path() / "record.sh";
    std::ofstream script(m_script);
    // It notes its start, takes a second, and notes the power state as it ends.
    script << "#!/bin/sh\necho \"started $*\" >> \"$MORROWSET_DEVICE/record.log\"\nsleep 1\n"
           << "echo \"power $('" << (BinDir() / "morrowset-device").string()
           << "' power)\" >> \"$MORROWSET_DEVICE/record.log\"\n";
    script.close();
    fs::permissions(m_script, fs::perms::owner_all);
  }

  // Registers `entry` to fire at `start`, as Apply would have left it, for the built morrowset.
  HANDLE Register(const CScheduleEntry& entry, const SYSTEMTIME& start) {
    std::u16string application = DevicePath(BinDir() / "morrowset");
    WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
    entry.FormatArguments(arguments);
    CE_NOTIFICATION_TRIGGER trigger = {};
    trigger.dwSize = sizeof trigger;
    trigger.dwType = CNT_TIME;
    trigger.lpszApplication = application.data();
    trigger.lpszArguments = arguments;
    trigger.stStartTime = start;
    return CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  }

  CScheduleEntry Weekdays(BYTE flags, const std::string& scriptArgument) {
    CScheduleEntry entry;
    entry.m_days = 0xBE;
    entry.m_flags = static_cast<BYTE>(0x80 | flags);
    entry.m_hour = 7;
    entry.m_minute = 30;
    const std::u16string command =
        DevicePath(m_script) + u" " + std::u16string(scriptArgument.begin(), scriptArgument.end());
    command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
    return entry;
  }

  std::string Tool(std::vector<std::string> args) {
    const Outcome o = RunProgram(m_device.path(), "morrowset-device", std::move(args));
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  TempDevice m_device;
  fs::path m_script;
};

TEST_F(ScheduledRunEndToEnd, MondayRunWakesRunsSuspendsAndReArmsForTuesday) {
  const CScheduleEntry entry = Weekdays(SCHED_WAKE | SCHED_ENABLED | SCHED_SUSPEND, "monday");
  HANDLE monday = Register(entry, wall_time(2030, 3, 4, 7, 30));
  ASSERT_NE(monday, nullptr) << GetLastError();
  Tool({"power", "suspended"});
  Tool({"clock", "set", "2030-03-04 07:29:58"});

  const fs::path record = m_device.path() / "record.log";
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<Pending> all = Notifications();
    return ReadFile(record).find("power") != std::string::npos && all.size() == 1 &&
           all[0].handle != monday && Tool({"power"}).find("suspended") != std::string::npos;
  })) << ReadFile(record)
      << Tool({"list", "--json"}) << Tool({"log"});

  const std::vector<Pending> left = Notifications();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].application, DevicePath(BinDir() / "morrowset"));
  WCHAR arguments[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(arguments);
  EXPECT_EQ(left[0].arguments, std::u16string(arguments));
  EXPECT_TRUE(IsAt(left[0].start, 2030, 3, 5, 7, 30));
  EXPECT_EQ(left[0].status, 0u);

  // The script saw the device still on when it ended: the run waited for it before the off key.
  EXPECT_EQ(ReadFile(record), "started monday\npower on\n");

  // The whole sequence as the device logged it, in order.
  const std::vector<std::string> log = LogLines(m_device.path());
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  const std::vector<std::vector<const char*>> sequence = {
      {"\"power\"", "\"from\":\"suspended\"", "\"to\":\"unattended\""},
      {"\"start\"", "\"due\":\"2030-03-04 07:30:00\"", "lateness_ms"},  // the service fires
      {"\"register\"", "\"start\":\"2030-03-05 07:30:00\""},            // re-armed for Tuesday
      {"\"power\"", "\"to\":\"on\""},
      {"\"process\"", "record.sh", "\"arguments\":[\"monday\"]"},  // the command starts
      {"\"key\"", "\"vk\":223", "\"up\":false"},
      {"\"key\"", "\"vk\":223", "\"up\":true"},
      {"\"power\"", "\"to\":\"suspended\""},
      {"\"remove\"", "\"start\":\"2030-03-04 07:30:00\""},  // Monday's, once it has fired
      {"\"exit\"", "\"code\":0"},
  };
  std::vector<long> at;
  std::size_t from = 0;
  for (const auto& fragments : sequence) {
    const long line = FindLine(log, from, fragments);
    ASSERT_GE(line, 0) << "missing after line " << from << ": " << fragments[0] << "\n" << all;
    at.push_back(line);
    from = static_cast<std::size_t>(line) + 1;
  }
  // Nothing removed but Monday's, nothing registered but Tuesday's.
  EXPECT_EQ(FindLine(log, static_cast<std::size_t>(at[8]) + 1, {"\"remove\""}), -1) << all;
  EXPECT_EQ(FindLine(log, static_cast<std::size_t>(at[2]) + 1, {"\"register\""}), -1) << all;
  // The device was given its 2 s between power-on and the start.
  EXPECT_GE(DeviceMs(log[at[4]]) - DeviceMs(log[at[3]]), 2000) << all;
}

TEST_F(ScheduledRunEndToEnd, FridayRunReArmsForMonday) {
  const CScheduleEntry entry = Weekdays(SCHED_ENABLED, "friday");
  HANDLE friday = Register(entry, wall_time(2030, 3, 8, 7, 30));
  ASSERT_NE(friday, nullptr) << GetLastError();
  Tool({"clock", "set", "2030-03-08 07:29:58"});
  const fs::path record = m_device.path() / "record.log";
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<Pending> all = Notifications();
    return ReadFile(record).find("power") != std::string::npos && all.size() == 1 &&
           all[0].handle != friday;
  })) << ReadFile(record)
      << Tool({"list", "--json"}) << Tool({"log"});
  EXPECT_TRUE(IsAt(Notifications()[0].start, 2030, 3, 11, 7, 30));
}

// Mended: an editor that cannot open used to exit 0, reporting a failure as success.
TEST_F(ScheduledRunEndToEnd, WithoutAScreenTheEditorSaysWhatIsMissingAndFails) {
  // No display of either kind and no forced renderer: nothing to open the editor on.
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "MORROWSET_UI"}) {
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    ::unsetenv(name);
  }
  const Outcome o = RunProgram(m_device.path(), "morrowset", {});
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
  EXPECT_NE(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_THAT(o.err, HasSubstr("the editor cannot open: "));
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
  EXPECT_TRUE(Notifications().empty()) << "nothing stored";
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
    const Outcome o = RunProgram(m_device.path(), "morrowset", {Utf8(row.arguments)});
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

}  // namespace
}  // namespace morrowset::test
