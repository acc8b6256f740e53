// --export and --import from end to end: the built morrowset against real device folders, a
// schedule copied to an empty device, a bad line or a kill leaving the old schedule whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notify.h"
#include "tests/support/Dates.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "tests/support/Triggers.h"
#include "windows.h"

extern char** environ;

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// The three entries of the README's example, with a tab and bytes that are not UTF-8.
const std::string kHandWritten =
    "# copied by hand\n"
    "mon-fri 7:30 wake,enabled /usr/bin/backup --home\n"
    "\n"
    "Sat,Sun 23:59 - /usr/bin/printf \"%s\\n\"\tcaf\xc3\xa9 \xff\n"
    "Sun 00:00 enabled,wake,suspend \"\"\n";
const std::string kExported =
    "# morrowset schedule, format 1: DAYS HH:MM OPTIONS COMMAND\n"
    "Mon-Fri 07:30 enabled,wake /usr/bin/backup --home\n"
    "Sat,Sun 23:59 - /usr/bin/printf \"%s\\n\"\tcaf\xc3\xa9 \xff\n"
    "Sun 00:00 enabled,wake,suspend \"\"\n";

ProgramResult Morrowset(const std::vector<std::string>& arguments) {
  return run_program(bin_dir() / "morrowset", arguments);
}

// The handle and argument string of every notification of the device, in its order.
std::vector<std::pair<HANDLE, std::u16string>> Stored() {
  std::vector<std::pair<HANDLE, std::u16string>> result;
  std::vector<HANDLE> handles(1024);
  DWORD count = 0;
  EXPECT_TRUE(CeGetUserNotificationHandles(handles.data(), 1024, &count));
  std::vector<BYTE> buffer(65536);
  for (DWORD i = 0; i < count && i < 1024; ++i) {
    DWORD needed = 0;
    if (!CeGetUserNotification(handles[i], static_cast<DWORD>(buffer.size()), &needed,
                               buffer.data())) {
      continue;
    }
    const auto* h = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    result.emplace_back(h->hNotification, h->pcent->lpszArguments);
  }
  return result;
}

std::vector<std::u16string> StoredArguments() {
  std::vector<std::u16string> arguments;
  for (const auto& [handle, text] : Stored()) arguments.push_back(text);
  return arguments;
}

class ScheduleTextEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bin_dir().empty()) << "MORROWSET_BIN names the build's bin folder";
    FreshDevice();
  }
  // A new, empty device whose clock is set to 12:00:30 on a Wednesday a year ahead: at least
  // eleven minutes before anything these tests store is due, so the service fires nothing.
  void FreshDevice() {
    m_device.emplace();
    const ProgramResult set =
        run_tool({"clock", "set", wall_text(day_after(monday_ahead(), 2, 12, 0, 30))});
    ASSERT_EQ(set.status, 0) << set.err;
  }
  void TearDown() override { m_device.reset(); }

  fs::path Write(const std::string& name, const std::string& text) const {
    const fs::path file = m_device->path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  std::optional<TempDevice> m_device;
};

// Catches: an exported schedule that imports into other argument strings, days, times or
// commands (a tab, a byte that is not UTF-8 or an empty command changed on the way), or an
// export that is not what a person reads back.
TEST_F(ScheduleTextEndToEnd, ExportImportedIntoAnEmptyDeviceExportsTheSame) {
  const ProgramResult imported = Morrowset({"--import", Write("by-hand", kHandWritten).string()});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err, "");
  const ProgramResult first = Morrowset({"--export"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, kExported);
  const std::vector<std::u16string> before = StoredArguments();
  ASSERT_EQ(before.size(), 3u);

  FreshDevice();
  ASSERT_TRUE(StoredArguments().empty());
  const ProgramResult copied = Morrowset({"--import", Write("copy", first.out).string()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(StoredArguments(), before);
  const ProgramResult second = Morrowset({"--export"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
}

// Catches: a bad line found after the store was changed (the lines before it stored, or the
// old schedule cleared), a message that does not name the line, or a failure exiting 0.
TEST_F(ScheduleTextEndToEnd, ABadLineLeavesTheStoreAsItWasAndSaysWhere) {
  ASSERT_EQ(Morrowset({"--import", Write("old", kExported).string()}).status, 0);
  const auto before = Stored();
  ASSERT_EQ(before.size(), 3u);
  const fs::path bad = Write("bad",
                             "Mon 08:00 enabled /bin/true\nTue 09:00 - /bin/true\n"
                             "Mnn 10:00 - /bin/true\n");
  const ProgramResult refused = Morrowset({"--import", bad.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "morrowset: " + bad.string() +
                             ":3: unknown day \"Mnn\" (days are Mon Tue Wed Thu Fri Sat Sun); the "
                             "schedule is unchanged\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(Stored(), before);  // the same notifications, not registered again
}

// Catches: standard input not read for -, an empty file refused or leaving the old entries,
// and a missing or unreadable FILE passed over with status 0.
TEST_F(ScheduleTextEndToEnd, ReadsStandardInputAndAnEmptyFileEmptiesTheSchedule) {
  const fs::path old = Write("old", kExported);
  const ProgramResult piped = run_program(
      "/bin/sh",
      {"-c", "\"$0\" --import - < \"$1\"", (bin_dir() / "morrowset").string(), old.string()});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(StoredArguments().size(), 3u);

  const ProgramResult missing = Morrowset({"--import"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "morrowset: --import needs a FILE, or - for standard input (see morrowset --help)\n");
  const ProgramResult extra = Morrowset({"--export", "now"});
  EXPECT_EQ(extra.status, 2);
  EXPECT_EQ(extra.err, "morrowset: --export takes no argument (see morrowset --help)\n");
  // Joined into one command line, these two would read as the one file "a b".
  const ProgramResult two = Morrowset({"--import", "a", "b"});
  EXPECT_EQ(two.status, 2);
  EXPECT_EQ(two.err, "morrowset: --import takes one FILE; quote a name that holds spaces\n");
  const fs::path nowhere = m_device->path() / "no such file";
  const ProgramResult unreadable = Morrowset({"--import", nowhere.string()});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.err,
            "morrowset: cannot read " + nowhere.string() + ": No such file or directory\n");
  const ProgramResult folder = Morrowset({"--import", m_device->path().string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_THAT(folder.err, ::testing::HasSubstr("Is a directory"));
  // A file without line ends is not read into memory whole.
  const fs::path endless = Write("endless", "Mon 07:30 - " + std::string(1 << 20, 'a'));
  const ProgramResult too_long = Morrowset({"--import", endless.string()});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_EQ(too_long.err, "morrowset: " + endless.string() +
                              ":1: the line is too long for an entry; the schedule is unchanged\n");
  EXPECT_EQ(StoredArguments().size(), 3u);

  const ProgramResult emptied = Morrowset({"--import", Write("empty", "# nothing\n\n").string()});
  ASSERT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_TRUE(StoredArguments().empty());
  EXPECT_EQ(Morrowset({"--export"}).out,
            "# morrowset schedule, format 1: DAYS HH:MM OPTIONS COMMAND\n");
}

// Catches: a stored notification of the program that no entry can hold (no weekday: written by
// another program) printed as a line the import refuses, or dropped without a word.
TEST_F(ScheduleTextEndToEnd, ANotificationNoEntryCanHoldIsLeftOutAndSaid) {
  ASSERT_EQ(Morrowset({"--import", Write("old", kExported).string()}).status, 0);
  // Two years ahead of either clock, the test process's or the device's it set: never due.
  const std::u16string no_weekday = u"\u0080\u0082HA /bin/x";
  ASSERT_NE(register_notification(device_path(bin_dir() / "morrowset"), &no_weekday,
                                  day_after(monday_ahead(730), 0, 7, 0)),
            nullptr);
  const ProgramResult exported = Morrowset({"--export"});
  EXPECT_EQ(exported.status, 0);
  EXPECT_EQ(exported.out, kExported);
  EXPECT_EQ(exported.err,
            "morrowset: left out 1 stored notification(s) with no weekday or a time out of "
            "range, which no entry can hold\n");
}

// Catches: a device folder that cannot be used passing for an empty schedule: an export that
// prints none, an empty import that says it emptied one.
TEST_F(ScheduleTextEndToEnd, AnUnusableDeviceFolderIsAFailureBothWays) {
  const fs::path foreign = m_device->path() / "foreign";
  fs::create_directory(foreign);
  std::ofstream(foreign / "notes.txt") << "not the device's\n";
  const fs::path empty = Write("empty", "");
  EnvGuard device{"MORROWSET_DEVICE", foreign.c_str()};
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--export"}, {"--import", empty.string()}}) {
    SCOPED_TRACE(arguments[0]);
    const ProgramResult o = Morrowset(arguments);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_THAT(o.err, ::testing::HasSubstr(foreign.string()));
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line: " << o.err;
    EXPECT_EQ(o.out, "");
  }
}

// Catches: an import whose clearing and registrations reach the database one by one, so that
// a kill midway leaves part of the old schedule, part of the new, or none.
TEST_F(ScheduleTextEndToEnd, AnImportKilledAtAnyMomentLeavesTheOldScheduleOrTheNew) {
  constexpr int kEntries = 256;
  std::string text[2];
  for (int g = 0; g < 2; ++g) {
    for (int i = 0; i < kEntries; ++i) {
      text[g] += "Mon-Sun " + std::to_string(i % 24) + ":" + (i % 60 < 10 ? "0" : "") +
                 std::to_string(i % 60) + " enabled /usr/bin/gen" + std::to_string(g) + "-" +
                 std::to_string(i) + "\n";
    }
  }
  const fs::path files[2] = {Write("gen0", text[0]), Write("gen1", text[1])};
  ASSERT_EQ(Morrowset({"--import", files[0].string()}).status, 0);
  std::vector<std::u16string> generation[2];
  generation[0] = StoredArguments();
  ASSERT_EQ(generation[0].size(), static_cast<std::size_t>(kEntries));
  ASSERT_EQ(Morrowset({"--import", files[1].string()}).status, 0);
  generation[1] = StoredArguments();

  int stored = 1;
  int kept = 0;
  int replaced = 0;
  const std::string program = (bin_dir() / "morrowset").string();
  // From at once to past the import's end, a little later each time.
  for (int attempt = 0; attempt < 24; ++attempt) {
    const int next = 1 - stored;
    std::string option = "--import";
    std::string file = files[next].string();
    char* argv[] = {const_cast<char*>(program.c_str()), option.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(std::chrono::microseconds(1500 * attempt));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    const std::vector<std::u16string> now = StoredArguments();
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ASSERT_TRUE(now == generation[stored] || now == generation[next])
        << now.size() << " notifications, of neither generation whole";
    if (now == generation[next]) {
      stored = next;
      ++replaced;
    } else {
      ++kept;
    }
  }
  // Not asserted: how many kills came in time depends on the machine.
  std::printf("kills that kept the old schedule: %d, after the new was stored: %d\n", kept,
              replaced);
}

}  // namespace
}  // namespace morrowset::test
