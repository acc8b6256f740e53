// Running the build's programs from a test: to completion with their output, or in the
// background until the test is done with them.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace morrowset::test {

// The build's folder of programs, named by MORROWSET_BIN (CTest sets it); empty when unset.
std::filesystem::path bin_dir();

struct ProgramResult {
  int status = -1;  // the exit status, 128 + the signal, or -1 when the program did not start
  std::string out;
  std::string err;
};

// Runs `program` with the arguments (bytes as they are) and this process's environment, stdin
// from /dev/null, and waits for it, collecting stdout and stderr. A program that cannot be
// started fails the test.
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);

// run_program for $MORROWSET_BIN/morrowset-device.
ProgramResult run_tool(const std::vector<std::string>& arguments);

// A program started in the background, stdin from /dev/null, stdout to a pipe the test reads,
// stderr shared with the test. On destruction it is sent SIGTERM (unless it has ended) and
// reaped, so no test leaves it running.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::filesystem::path& program,
                    const std::vector<std::string>& arguments);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // False (and the test failed) when the program could not be started.
  bool started() const { return m_pid > 0; }
  // Appends what the program has written so far to `out`, without waiting for more.
  void read_available(std::string& out);

 private:
  pid_t m_pid = -1;
  int m_out = -1;
};

}  // namespace morrowset::test
