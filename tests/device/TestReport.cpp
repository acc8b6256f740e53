// The service's error lines: each goes to stderr and to the sink (the event log), and stderr's
// file is rotated at its limit while the service runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/Report.h"
#include "device/ServiceErrors.h"
#include "platform/core/Error.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// Points stderr at a file for the test's length, and gives it back after.
class StderrToFile {
 public:
  explicit StderrToFile(const fs::path& file) : m_saved(::dup(STDERR_FILENO)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StderrToFile() {
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    device::set_report_sink(nullptr);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int m_saved;
};

TEST(Report, ALineGoesToStderrAndTheSinkWhichKeepsTheLastError) {
  TempDevice device;
  const fs::path errors = device.path() / "service.err";
  StderrToFile redirect(errors);
  device::set_report_file(errors);
  std::vector<std::string> sunk;
  device::set_report_sink([&](const std::string& line) {
    sunk.push_back(line);
    platform::fail(ERROR_WRITE_FAULT, "the sink failed");
    device::report("from the sink");  // not handed on again
  });
  platform::fail(ERROR_FILE_NOT_FOUND, "what went wrong");
  device::report("first");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platform::last_error_detail(), "what went wrong");
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_EQ(sunk[0], "morrowset-device: first");
  EXPECT_EQ(read_file(errors), "morrowset-device: first\nmorrowset-device: from the sink\n");
}

TEST(Report, TheFileIsRotatedAtItsLimitWhileTheServiceRuns) {
  TempDevice device;
  const fs::path errors = device.path() / "service.err";
  StderrToFile redirect(errors);
  device::set_report_file(errors);
  const std::string line(1000, 'x');
  for (int i = 0; i < 3 * device::kServiceErrorsLimit / 1000; ++i) device::report(line);
  EXPECT_LT(fs::file_size(errors), static_cast<std::uintmax_t>(device::kServiceErrorsLimit));
  EXPECT_LT(fs::file_size(errors.string() + ".1"),
            static_cast<std::uintmax_t>(device::kServiceErrorsLimit + 2000));
  EXPECT_FALSE(fs::exists(errors.string() + ".2"));
  // The newest line is in the current file, whole.
  const std::string now = read_file(errors);
  EXPECT_EQ(now.substr(now.size() - line.size() - 1), line + "\n");
}

}  // namespace
}  // namespace morrowset::test
