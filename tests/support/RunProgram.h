// Running a program to its end from a test: its exit status and what it wrote.
#pragma once
#include <string>
#include <vector>

namespace morrowset::test {

struct ProgramResult {
  int status = -1;  // the exit status; 128 + the signal for one that ended it; -1 not started
  std::string out;
  std::string err;
};

// Starts argv[0] (looked up in PATH when it has no slash) with the test's environment and
// standard input from /dev/null, and waits for it: one child, always reaped.
ProgramResult run_program(const std::vector<std::string>& argv);

}  // namespace morrowset::test
