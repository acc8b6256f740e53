// The write-ahead log's upkeep: a quiet spell starts only for a log past its limit, a log still
// in use gets another, and a failed checkpoint waits for another process's change.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "device/Report.h"
#include "device/service/LogUpkeep.h"
#include "platform/core/Error.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;
using device::service::LogUpkeep;

// Each row scripts a sequence of calls on one LogUpkeep over a log file of a chosen size, while
// the checkpoint callback plays the database: it counts its calls and gives, or fails with, what
// the current step dictates. Each step's answer is checked at once, the totals after the last
// step. The callback never shrinks the file, so the upkeep sees the same size for a whole row.
constexpr std::int64_t kLimit = 4096;

struct Step {
  enum class Do { Written, Quiet, Changed };
  Do what;
  bool starts_spell = false;            // Written, Quiet: what it answers
  // False stands for a log still in use and true for an emptied one; an empty value makes the
  // callback fail with a write fault.
  std::optional<bool> checkpoint = {};  // Quiet: what the checkpoint gives
};
using D = Step::Do;

TEST(LogUpkeep, EmptiesALogPastItsLimitOnceWritersAreQuiet) {
  struct Row {
    const char* label;
    std::optional<std::int64_t> log_size;  // none: no log file
    std::vector<Step> steps;
    std::size_t checkpoints;  // how many were made
    std::size_t reported;     // lines said
  };
  // In the last row a failed call counts too: one failure plus one retry after changed() gives 2
  // checkpoints. Its final Written starts a spell again because the file still holds 4097 bytes
  // and the failure no longer holds it back.
  const Row rows[] = {
      {"no log: nothing to wait for", std::nullopt, {{D::Written, false}}, 0, 0},
      {"a log at its limit is left", kLimit, {{D::Written, false}}, 0, 0},
      {"a log past its limit is emptied after a spell",
       kLimit + 1,
       {{D::Written, true}, {D::Quiet, false, true}},
       1,
       0},
      {"a log still in use gets another spell",
       kLimit + 1,
       {{D::Written, true}, {D::Quiet, true, false}, {D::Quiet, false, true}},
       2,
       0},
      {"a failure is said, and the service's own record of it starts no spell",
       kLimit + 1,
       {{D::Quiet, false, std::nullopt}, {D::Written, false}},
       1,
       1},
      {"after another process's change the failed checkpoint is tried again",
       kLimit + 1,
       {{D::Quiet, false, std::nullopt},
        {D::Changed},
        {D::Written, true},
        {D::Quiet, false, true},
        {D::Written, true}},
       2,
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDevice device;
    const fs::path log = device.path() / "log";
    if (row.log_size)
      std::ofstream(log) << std::string(static_cast<std::size_t>(*row.log_size), 'x');
    std::vector<std::string> said;
    device::set_report_sink([&](const std::string& line) { said.push_back(line); });

    // Captured by reference, so a Quiet step must set it before it calls quiet().
    std::optional<bool> next;
    std::size_t checkpoints = 0;
    LogUpkeep upkeep(
        log,
        [&]() -> std::optional<bool> {
          ++checkpoints;
          if (!next) platform::fail(ERROR_WRITE_FAULT, "the disk is full");
          return next;
        },
        kLimit);
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = row.steps[i];
      switch (step.what) {
        case D::Written: EXPECT_EQ(upkeep.written(), step.starts_spell); break;
        case D::Quiet:
          next = step.checkpoint;
          EXPECT_EQ(upkeep.quiet(), step.starts_spell);
          break;
        case D::Changed: upkeep.changed(); break;
      }
    }
    // The sink refers to this row's `said`, so it is removed before an assertion can leave the
    // test.
    device::set_report_sink(nullptr);
    EXPECT_EQ(checkpoints, row.checkpoints);
    ASSERT_EQ(said.size(), row.reported);
    for (const std::string& line : said)
      EXPECT_NE(line.find("cannot checkpoint the database"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace morrowset::test
