// The one spawn: the descriptor it passes, where output goes, the device folder it names, and
// how it fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/UniqueFd.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;
using platform::host::SpawnRequest;
using platform::host::UniqueFd;

class ProgramSpawn : public ::testing::Test {
 protected:
  ProgramSpawn() {
    char name[] = "/tmp/morrowset-spawn-XXXXXX";
    m_work = ::mkdtemp(name);
  }
  ~ProgramSpawn() override { fs::remove_all(m_work); }

  // /bin/sh running `script`, with the work folder as $1.
  SpawnRequest Shell(const std::string& script) const {
    SpawnRequest request;
    request.program = "/bin/sh";
    request.argv = {"/bin/sh", "-c", script, "sh", m_work.string()};
    return request;
  }

  // Starts the request and waits for it to end; its exit status, or -1.
  static int Run(const SpawnRequest& request) {
    const std::optional<platform::host::Child> child = platform::host::spawn_program(request);
    EXPECT_TRUE(child) << platform::describe_last_error();
    if (!child) return -1;
    const UniqueFd pidfd(child->pidfd);
    int status = 0;
    EXPECT_EQ(::waitpid(child->pid, &status, 0), child->pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Read(const std::string& name) const {
    return morrowset::test::read_file(m_work / name);
  }

  fs::path m_work;
};

TEST_F(ProgramSpawn, PassesOneDescriptorAsThreeWhateverItsNumber) {
  struct Row {
    const char* label;
    int at;  // the number the caller holds it at; -1: where it was made, at 100 or above
  };
  const Row rows[] = {
      {"a higher number", 7},
      {"already at 3", 3},
      // The program's stdin is set up first, and would replace it before it is copied.
      {"at 0", 0},
      {"far above it", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Whatever the test process holds at the number is kept aside and put back afterwards.
    UniqueFd saved(row.at >= 0 ? ::fcntl(row.at, F_DUPFD_CLOEXEC, 100) : -1);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Both ends start well clear of the numbers under test.
    UniqueFd read_end(::fcntl(ends[0], F_DUPFD_CLOEXEC, 100));
    UniqueFd write_end(::fcntl(ends[1], F_DUPFD_CLOEXEC, 100));
    ::close(ends[0]);
    ::close(ends[1]);
    ASSERT_TRUE(read_end && write_end);
    if (row.at >= 0) {
      ASSERT_EQ(::dup3(write_end.get(), row.at, O_CLOEXEC), row.at);
      write_end.reset(row.at);
    }
    SpawnRequest request = Shell("echo passed >&3 && ls /proc/$$/fd > \"$1/fds\"");
    request.pass_fd = write_end.get();
    EXPECT_EQ(Run(request), 0);
    write_end.reset();
    char buffer[16] = {};
    EXPECT_EQ(::read(read_end.get(), buffer, sizeof buffer - 1), 7);
    EXPECT_STREQ(buffer, "passed\n");
    // The caller's own number stays behind (the shell keeps descriptors of its own above 9).
    const std::string fds = Read("fds");
    EXPECT_NE(fds.find("\n3\n"), std::string::npos) << fds;
    if (row.at > 3) {
      EXPECT_EQ(fds.find("\n" + std::to_string(row.at) + "\n"), std::string::npos) << fds;
    }
    if (saved) {
      ASSERT_EQ(::dup3(saved.get(), row.at, 0), row.at);
    }
  }
}

TEST_F(ProgramSpawn, SendsOutputWhereAskedAndNamesTheDeviceFolder) {
  const fs::path errors = m_work / "errors";
  std::ofstream(errors) << "an earlier run's much longer error text\n";
  ::chmod(errors.c_str(), 0644);
  SpawnRequest request = Shell(
      "readlink /proc/$$/fd/0 > \"$1/stdin\"; readlink /proc/$$/fd/1 | cat > \"$1/stdout\"; "
      "printf %s \"$MORROWSET_DEVICE\" > \"$1/device\"; echo oops >&2");
  request.quiet_stdout = true;
  request.stderr_file = errors;
  request.device_folder = m_work / "device";
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(Read("stdin"), "/dev/null\n");
  EXPECT_EQ(Read("stdout"), "/dev/null\n");
  EXPECT_EQ(Read("errors"), "oops\n");
  EXPECT_EQ(Read("device"), (m_work / "device").string());

  {
    // Without a folder the caller's setting goes through as it is.
    const morrowset::test::EnvGuard callers("MORROWSET_DEVICE", "/the/callers");
    request.device_folder.reset();
    EXPECT_EQ(Run(request), 0);
    EXPECT_EQ(Read("device"), "/the/callers");
  }

  // A fresh error file is the user's alone.
  const fs::path fresh = m_work / "fresh";
  request.stderr_file = fresh;
  EXPECT_EQ(Run(request), 0);
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Where a started program's output goes when the service gives it its own streams: stdout and
// stderr each to its descriptor, in place of quiet_stdout and stderr_file, whatever the numbers.
TEST_F(ProgramSpawn, GivenStreamsTakeThePlaceOfStdoutAndStderr) {
  const UniqueFd out(::open((m_work / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const UniqueFd err(::open((m_work / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(out && err);
  SpawnRequest request = Shell("echo to-out; echo to-err >&2; ls /proc/$$/fd | wc -l >&2");
  request.quiet_stdout = true;
  request.stderr_file = m_work / "not-used";
  request.stdout_fd = out.get();
  request.stderr_fd = err.get();
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(Read("out"), "to-out\n");
  EXPECT_EQ(Read("err"), "to-err\n3\n") << "the shell has 0-2 and not the given descriptors too";
  EXPECT_FALSE(fs::exists(m_work / "not-used"));
}

TEST_F(ProgramSpawn, AGivenEnvironmentReplacesTheCallersWithTheFolderStillNamed) {
  ::setenv("MORROWSET_SPAWN_CALLER", "caller", 1);
  SpawnRequest request = Shell("env > \"$1/env\"");
  request.environment = std::vector<std::string>{"ONLY=this", "MORROWSET_DEVICE=/stale"};
  request.device_folder = m_work / "device";
  EXPECT_EQ(Run(request), 0);
  const std::string env = Read("env");
  EXPECT_NE(env.find("ONLY=this\n"), std::string::npos) << env;
  EXPECT_NE(env.find("MORROWSET_DEVICE=" + (m_work / "device").string() + "\n"), std::string::npos)
      << env;
  EXPECT_EQ(env.find("/stale"), std::string::npos) << env;
  EXPECT_EQ(env.find("MORROWSET_SPAWN_CALLER"), std::string::npos) << env;

  // An empty one is empty, apart from what the shell sets itself.
  request.environment = std::vector<std::string>{};
  request.device_folder.reset();
  EXPECT_EQ(Run(request), 0);
  EXPECT_EQ(Read("env").find("MORROWSET_SPAWN_CALLER"), std::string::npos);
  ::unsetenv("MORROWSET_SPAWN_CALLER");
}

TEST_F(ProgramSpawn, AFailedStartSetsTheLastErrorAndNamesTheProgram) {
  struct Row {
    const char* label;
    SpawnRequest request;
    DWORD error;
  };
  SpawnRequest missing = Shell("exit 0");
  missing.program = (m_work / "no-such-program").string();
  SpawnRequest not_executable = Shell("exit 0");
  not_executable.program = m_work.string();
  // The set-up fails in the child, and posix_spawn reports it as its own failure.
  SpawnRequest no_error_folder = Shell("exit 0");
  no_error_folder.stderr_file = m_work / "missing" / "errors";
  const Row rows[] = {
      {"a missing program", missing, ERROR_FILE_NOT_FOUND},
      {"a folder", not_executable, ERROR_ACCESS_DENIED},
      {"an error file that cannot be created", no_error_folder, ERROR_FILE_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(platform::host::spawn_program(row.request));
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_NE(platform::last_error_detail().find(row.request.program), std::string::npos)
        << platform::last_error_detail();
  }
}

}  // namespace
