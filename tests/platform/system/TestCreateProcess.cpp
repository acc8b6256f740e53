// CreateProcessW with real programs: what the started program sees, waiting, and start failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/system/Paths.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using morrowset::test::Logged;
using morrowset::test::LoggedText;
using morrowset::test::read_file;

namespace fs = std::filesystem;

constexpr DWORD kStartupInfoSize = 68;  // what the scheduled run passes
// Bounds a hang without slowing a passing run, since a wait returns as soon as the program ends.
constexpr DWORD kGenerousWaitMs = 60000;

// For failure messages: it shows how far a script got by the files it left. The order is whatever
// the directory iterator gives.
std::string ListFolder(const fs::path& folder) {
  std::string names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names += entry.path().filename().string() + " ";
  }
  return names;
}

// A separator at the very end adds no empty part, so "a\0b\0" gives two parts, which suits /proc
// cmdline, where a NUL ends each argument. Empty parts in the middle are kept, and empty text
// gives no parts.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// A started program that is stopped and its handles closed, whatever the test does.
class Started {
 public:
  // Both strings are taken by value: CreateProcessW wants a writable command line, so it gets this
  // object's own copy and no caller's text can change.
  Started(std::u16string application, std::u16string command_line) {
    STARTUPINFOW startup = {};
    startup.cb = kStartupInfoSize;
    ok = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info) != FALSE;
    // Read at once, before another call can replace the last error. Tests compare this copy later.
    error = ok ? ERROR_SUCCESS : GetLastError();
  }
  ~Started() {
    // A failed start gave no handles, so there is nothing to stop or close.
    if (!ok) return;
    // A wait of 0 only polls. The kill is sent just when the program is still running: once a wait
    // has reaped it, the system may give its number to another process. The second wait then reaps
    // the killed program, so no zombie outlives the test.
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
      ::kill(static_cast<pid_t>(info.dwProcessId), SIGKILL);
      EXPECT_EQ(WaitForSingleObject(info.hProcess, kGenerousWaitMs), WAIT_OBJECT_0);
    }
    EXPECT_TRUE(CloseHandle(info.hProcess));
    EXPECT_TRUE(CloseHandle(info.hThread));
  }
  // A copy would close the same two handles a second time.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  bool ok = false;
  DWORD error = ERROR_SUCCESS;
  PROCESS_INFORMATION info = {};
};

class CreateProcess : public testing::Test {
 protected:
  void SetUp() override {
    m_work = m_device.path() / "work";
    fs::create_directory(m_work);
  }

  // A shell command line (no double quotes or backslashes inside) and its arguments.
  static std::u16string ShellLine(const std::string& script, const std::u16string& arguments) {
    // The line starts at -c because the program's name is not part of it; argv[0] comes from the
    // application name. The script sits inside double quotes, which is why it may hold none. The
    // shell takes the first word of arguments as $0, and the rest as $1 onwards.
    return u"-c \"" + platform::core::to_device(script) + u"\" " + arguments;
  }

  morrowset::test::TempDevice m_device;
  fs::path m_work;
};

TEST_F(CreateProcess, StartsTheProgramAsTheDeviceDoes) {
  // Not close-on-exec, at a low and at a high number: none may reach the started program.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // F_DUPFD returns the lowest free number at or above the one given, and the copy has
  // close-on-exec clear. Hence the checks for at least 5 and 57 rather than for equality.
  const int low = ::fcntl(leaked, F_DUPFD, 5);
  const int high = ::fcntl(leaked, F_DUPFD, 57);
  ASSERT_GE(low, 5);
  ASSERT_GE(high, 57);
  const std::set<std::string> leaked_numbers = {std::to_string(leaked), std::to_string(low),
                                                std::to_string(high)};
  const morrowset::test::EnvGuard probe("MORROWSET_PROBE", m_work.c_str());
  // Each step writes one fact about the shell, whose pid is $$, to a file in the work folder.
  // Field 6 of /proc stat is the session id. The steps are joined by &&, so "done" appears only if
  // all before it succeeded. The folder variable is unquoted, so its path must hold no blanks.
  const std::string script =
      "cd $MORROWSET_PROBE && cat /proc/$$/cmdline > argv && readlink /proc/$$/fd/0 > stdin && "
      "ls /proc/$$/fd > fds && echo $$ > pid && cut -d' ' -f6 /proc/$$/stat > session && "
      "printf %s $MORROWSET_DEVICE > device && touch done";
  {
    // The device form of the shell, quoting, an escaped quote, non-ASCII and a lone surrogate.
    const std::u16string arguments = u"probe plain \"two words\" say\\\"hi \u00E9t\u00E9 \xD83D!";
    // The three descriptors must be open while the program starts, or their absence in it would
    // prove nothing. They are closed right after, before the first assertion that could leave the
    // test early.
    Started started(u"\\bin\\sh", ShellLine(script, arguments));
    ::close(high);
    ::close(low);
    ::close(leaked);
    ASSERT_TRUE(started.ok) << platform::describe_last_error();
    ASSERT_EQ(WaitForSingleObject(started.info.hProcess, kGenerousWaitMs), WAIT_OBJECT_0);
    // The wait tells that the shell ended, not that it succeeded; this file does.
    ASSERT_TRUE(fs::exists(m_work / "done")) << "the probe did not finish: " << ListFolder(m_work);

    const std::vector<std::string> argv = SplitAt(read_file(m_work / "argv"), '\0');
    // Expected as UTF-8 bytes. The lone surrogate D83D is encoded like any other 16-bit unit of
    // its size, in three bytes, ED A0 BD, and is neither dropped nor replaced.
    const std::vector<std::string> expected = {
        "/bin/sh",           "-c",           script, "probe", "plain", "two words", "say\"hi",
        "\xC3\xA9t\xC3\xA9", "\xED\xA0\xBD!"};
    EXPECT_EQ(argv, expected);
    EXPECT_EQ(read_file(m_work / "stdin"), "/dev/null\n");
    // The shell keeps descriptors of its own above 2, so only ours are looked for.
    const std::vector<std::string> listed = SplitAt(read_file(m_work / "fds"), '\n');
    const std::set<std::string> fds(listed.begin(), listed.end());
    for (const char* standard : {"0", "1", "2"}) EXPECT_EQ(fds.count(standard), 1u) << standard;
    for (const std::string& number : leaked_numbers) EXPECT_EQ(fds.count(number), 0u) << number;
    const std::string pid = std::to_string(started.info.dwProcessId) + "\n";
    EXPECT_EQ(read_file(m_work / "pid"), pid);
    // One number serves for both, as on Linux a process's main thread has the process's own id.
    EXPECT_EQ(started.info.dwThreadId, started.info.dwProcessId);
    // A session's id is the pid of its leader, so equal numbers mean that the program leads its
    // own session.
    EXPECT_EQ(read_file(m_work / "session"), pid) << "not the leader of a session of its own";
    EXPECT_EQ(read_file(m_work / "device"), m_device.path().string());
  }

  const std::vector<nlohmann::json> starts = Logged("process");
  ASSERT_EQ(starts.size(), 1u);
  // The lone surrogate is logged as itself, as the service's records keep device text.
  EXPECT_NE(LoggedText("process")[0].find(R"("\ud83d!"])"), std::string::npos)
      << LoggedText("process")[0];
  // The log keeps the name in the form the caller gave, while argv[0] above is the host path
  // /bin/sh.
  EXPECT_EQ(starts[0]["program"], "\\bin\\sh");
  EXPECT_EQ(starts[0]["pid"].get<long>(), ::atol(read_file(m_work / "pid").c_str()));
  // The nine entries of argv less the program itself. Index 5 is then the word with the escaped
  // quote, after -c, the script, probe, plain and "two words".
  ASSERT_EQ(starts[0]["arguments"].size(), 8u);
  EXPECT_EQ(starts[0]["arguments"][5], "say\"hi");
}

TEST_F(CreateProcess, GivesTheProgramTheDeviceFolderByItsFullName) {
  const fs::path device = m_device.path();
  // The working folder belongs to the whole test process, so it is put back at the end. The loop
  // uses EXPECT and not ASSERT, because an early return would skip that.
  const fs::path cwd = fs::current_path();
  struct Row {
    const char* label;
    const char* device_variable;  // null: unset
    const char* state_home;       // null: unset
    fs::path expected;
  };
  const std::string relative = device.filename().string();
  const Row rows[] = {
      {"inherited as it is", device.c_str(), nullptr, device},
      // The caller's relative name would mean another folder once the program changes folder.
      {"relative in the caller", relative.c_str(), nullptr, device},
      {"not set in the caller", nullptr, m_work.c_str(), m_work / "morrowset"},
  };
  // From the parent folder, the device folder's bare name is a valid relative path to it.
  fs::current_path(device.parent_path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path seen = m_work / "seen";
    // Without this, a row whose program never ran could pass on the file left by the row before.
    fs::remove(seen);
    morrowset::test::EnvGuard device_variable("MORROWSET_DEVICE", row.device_variable);
    morrowset::test::EnvGuard state_home("XDG_STATE_HOME", row.state_home);
    // Reset after the variables change and before the start, so that the shared database of the
    // row before is not carried into this one.
    platform::notify::reset_shared();
    {
      Started started(u"\\bin\\sh",
                      ShellLine("printf %s $MORROWSET_DEVICE > " + seen.string(), u""));
      EXPECT_TRUE(started.ok) << platform::describe_last_error();
      if (started.ok) {
        EXPECT_EQ(WaitForSingleObject(started.info.hProcess, kGenerousWaitMs), WAIT_OBJECT_0);
      }
    }
    // The script prints with printf %s, which adds no newline, so the text must match the full
    // path exactly.
    EXPECT_EQ(read_file(seen), row.expected.string());
  }
  fs::current_path(cwd);
  platform::notify::reset_shared();
}

TEST_F(CreateProcess, WaitTimesOutWhileTheProgramRunsAndReapsItOnceEnded) {
  const fs::path fifo = m_work / "hold";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open by the test, so neither side's open blocks and the line cannot be lost: the
  // program cannot end before the test writes it.
  const int line = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(line, 0);
  // The shell's read blocks until a newline arrives in the FIFO, so the program's end is in the
  // test's hands and the timeouts below do not depend on its speed. If an assertion fails first,
  // the destructor kills it.
  Started started(u"/bin/sh", ShellLine("read line < " + fifo.string(), u""));
  ASSERT_TRUE(started.ok) << platform::describe_last_error();
  const pid_t pid = static_cast<pid_t>(started.info.dwProcessId);

  // Three ways to time out: a poll, a timed wait on the process handle, and the same on the thread
  // handle.
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 50), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(started.info.hThread, 20), WAIT_TIMEOUT);

  ASSERT_EQ(::write(line, "\n", 1), 1);
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, kGenerousWaitMs), WAIT_OBJECT_0);
  ::close(line);
  // Reaped by the wait: no zombie is left, and waiting again still says it ended.
  errno = 0;
  // ECHILD means that the kernel has no such child left to report. The waits that follow must
  // therefore answer from a remembered end, not from a new waitpid.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(WaitForSingleObject(started.info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(started.info.hThread, 0), WAIT_OBJECT_0);
}

TEST_F(CreateProcess, WaitsWithoutLimitAndTheThreadHandleOutlivesTheProcessHandle) {
  STARTUPINFOW startup = {};
  startup.cb = kStartupInfoSize;
  PROCESS_INFORMATION info = {};
  std::u16string line = u"-c \"exit 3\"";
  // Called directly, not through Started, whose destructor would use and close the process handle
  // that this test closes early. The bare name "sh" must also be found without a folder.
  ASSERT_TRUE(CreateProcessW(u"sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &info))
      << platform::describe_last_error();
  // The program may still be running here. Closing this handle must neither stop the thread handle
  // from working nor lose the means to reap the program.
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_EQ(WaitForSingleObject(info.hThread, INFINITE), WAIT_OBJECT_0);
  errno = 0;
  EXPECT_EQ(::waitpid(static_cast<pid_t>(info.dwProcessId), nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_TRUE(CloseHandle(info.hThread));
  // A closed handle is refused with an error rather than reported as ended.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CreateProcess, StartFailuresSetTheLastErrorAndLeaveTheRecordAlone) {
  // The stream is a temporary, closed at the end of its statement. That matters for the executable
  // file: Linux refuses to execute a file still open for writing, which would give another error
  // than the one expected.
  const auto make = [&](const char* name, const char* content, mode_t mode) {
    const fs::path file = m_work / name;
    std::ofstream(file) << content;
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    return platform::system::to_device(file.string());
  };
  const std::u16string plain = make("plain", "#!/bin/sh\n", 0644);
  // Executable by its mode, but neither a binary nor a script.
  const std::u16string garbage = make("garbage", "\x01\x02\x03 not a program\n", 0755);
  const std::u16string sh = u"\\bin\\sh";
  std::u16string folder = u"C:\\";
  SECURITY_ATTRIBUTES attributes = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  // The literal's own terminator follows the written \0, giving the two NULs that end an
  // environment block.
  char environment[] = "A=1\0";

  struct Row {
    const char* label;
    LPCWSTR application;
    LPSECURITY_ATTRIBUTES attributes;
    BOOL inherit;
    DWORD flags;
    LPVOID environment;
    LPCWSTR directory;
    DWORD error;
  };
  // Named variables, because the rows keep bare pointers into these strings, which must live until
  // the loop is done.
  const std::u16string missing = platform::system::to_device((m_work / "missing").string());
  const std::u16string work = platform::system::to_device(m_work.string());
  // The order matters: the log checks at the end pick rows 0 and 6 by position. Each of the last
  // five rows uses a program that would start, with one unsupported parameter, so that parameter
  // alone causes the refusal.
  const Row rows[] = {
      {"missing", missing.c_str(), nullptr, FALSE, 0, nullptr, nullptr, ERROR_FILE_NOT_FOUND},
      {"missing bare name", u"no-such-program-here", nullptr, FALSE, 0, nullptr, nullptr,
       ERROR_FILE_NOT_FOUND},
      // An enabled entry with an empty command comes here.
      {"empty", u"", nullptr, FALSE, 0, nullptr, nullptr, ERROR_FILE_NOT_FOUND},
      {"no name", nullptr, nullptr, FALSE, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"not executable", plain.c_str(), nullptr, FALSE, 0, nullptr, nullptr, ERROR_ACCESS_DENIED},
      {"a folder", work.c_str(), nullptr, FALSE, 0, nullptr, nullptr, ERROR_ACCESS_DENIED},
      {"not a program", garbage.c_str(), nullptr, FALSE, 0, nullptr, nullptr, ERROR_BAD_EXE_FORMAT},
      {"attributes", sh.c_str(), &attributes, FALSE, 0, nullptr, nullptr, ERROR_NOT_SUPPORTED},
      {"inheritance", sh.c_str(), nullptr, TRUE, 0, nullptr, nullptr, ERROR_NOT_SUPPORTED},
      {"creation flags", sh.c_str(), nullptr, FALSE, 0x10, nullptr, nullptr, ERROR_NOT_SUPPORTED},
      {"environment", sh.c_str(), nullptr, FALSE, 0, environment, nullptr, ERROR_NOT_SUPPORTED},
      {"directory", sh.c_str(), nullptr, FALSE, 0, nullptr, folder.c_str(), ERROR_NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    STARTUPINFOW startup = {};
    startup.cb = kStartupInfoSize;
    PROCESS_INFORMATION info;
    // Filled with a pattern, not zeros, so that a failing call that clears the record is caught as
    // well as one that fills it.
    std::memset(&info, 0xA5, sizeof info);
    const PROCESS_INFORMATION untouched = info;
    std::u16string line = u"-c \"exit 0\"";
    // Clears the error of the row before, which could otherwise satisfy this row's check, as
    // neighbouring rows often expect the same code.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CreateProcessW(row.application, line.data(), row.attributes, row.attributes,
                                row.inherit, row.flags, row.environment, row.directory, &startup,
                                &info));
    EXPECT_EQ(GetLastError(), row.error) << platform::last_error_detail();
    EXPECT_FALSE(platform::last_error_detail().empty());
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "the record was written";
  }

  const std::vector<nlohmann::json> failures = Logged("process-failed");
  // One record for each row, so calls refused for their parameters are logged just like programs
  // that could not be run.
  ASSERT_EQ(failures.size(), std::size(rows));
  EXPECT_EQ(failures[0]["error"], ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(failures[6]["error"], ERROR_BAD_EXE_FORMAT);
  EXPECT_TRUE(Logged("process").empty());
}

TEST_F(CreateProcess, AStartDoesNotDependOnTheEventLog) {
  // A folder others may write is refused, so neither the log nor the device folder is usable.
  ASSERT_EQ(::chmod(m_device.path().c_str(), 0777), 0);
  platform::notify::reset_shared();
  const fs::path marker = m_work / "ran";
  {
    Started started(u"/bin/sh", ShellLine("touch " + marker.string(), u""));
    EXPECT_TRUE(started.ok) << platform::describe_last_error();
    if (started.ok) {
      EXPECT_EQ(WaitForSingleObject(started.info.hProcess, kGenerousWaitMs), WAIT_OBJECT_0);
    }
  }
  // The marker shows that the program really ran, not just that the call reported success.
  EXPECT_TRUE(fs::exists(marker));
  // A failed start reports its own error, not the log's.
  Started failed(u"no-such-program-here", u"");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, ERROR_FILE_NOT_FOUND);
  // The folder's mode is put back before the reset, so that whatever opens the shared database
  // next finds a folder it accepts.
  ASSERT_EQ(::chmod(m_device.path().c_str(), 0700), 0);
  platform::notify::reset_shared();
}

}  // namespace
