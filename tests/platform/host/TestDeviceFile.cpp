// Opening a device file: a link or another kind of file is refused, naming it, and the file it
// points to is left as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/DeviceFile.h"
#include "platform/host/ServiceLock.h"
#include "tests/support/Files.h"

namespace {

namespace fs = std::filesystem;
namespace host = platform::host;

// Works in a fresh temporary folder per test, where the file target holds a known text. Tests put
// a plain file, links or a fifo there, open them through open_device_file or the service lock
// calls, then check the descriptor and the last error's text. Those that link to target read it
// back at the end, since a write through the link would show there.
class DeviceFile : public ::testing::Test {
 protected:
  DeviceFile() {
    // mkdtemp writes the folder's real name over the X's, so this has to be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/morrowset-device-file-XXXXXX";
    m_work = ::mkdtemp(name);
    std::ofstream(m_work / "target") << "precious\n";
  }
  ~DeviceFile() override { fs::remove_all(m_work); }

  fs::path m_work;
};

TEST_F(DeviceFile, ARegularFileOpensAndIsMadeWithMode0600) {
  const fs::path file = m_work / "service.err";
  const host::UniqueFd fd = host::open_device_file(file, O_WRONLY | O_CREAT | O_APPEND);
  ASSERT_TRUE(fd) << platform::describe_last_error();
  struct stat info {};
  ASSERT_EQ(::fstat(fd.get(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "blocking as asked";
}

TEST_F(DeviceFile, ALinkOrAFifoIsRefusedNamingTheFile) {
  fs::create_symlink(m_work / "target", m_work / "link");
  fs::create_symlink(m_work / "missing", m_work / "dangling");
  // A plain write-only open of a fifo with no reader blocks, so the refusal has to come without
  // that wait or the test hangs.
  ASSERT_EQ(::mkfifo((m_work / "fifo").c_str(), 0600), 0);
  struct Row {
    const char* name;
    const char* says;
  };
  const Row rows[] = {
      {"link", "is a symbolic link"},
      {"dangling", "is a symbolic link"},
      {"fifo", "is not a regular file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path file = m_work / row.name;
    EXPECT_FALSE(host::open_device_file(file, O_WRONLY | O_CREAT | O_APPEND));
    const std::string detail = platform::last_error_detail();
    EXPECT_NE(detail.find(file.string()), std::string::npos) << detail;
    EXPECT_NE(detail.find(row.says), std::string::npos) << detail;
    EXPECT_EQ(detail.find('\n'), std::string::npos) << "one line";
  }
  // O_CREAT through a dangling link would normally create the file it names.
  EXPECT_FALSE(fs::exists(m_work / "missing")) << "a dangling link made nothing";
  EXPECT_EQ(morrowset::test::read_file(m_work / "target"), "precious\n");
}

// Mended: a linked lock file had its target's contents replaced by the service's pid.
TEST_F(DeviceFile, TheServiceLockIsNeverTakenOrReadThroughALink) {
  const fs::path lock = m_work / "service.lock";
  fs::create_symlink(m_work / "target", lock);
  const host::AcquiredLock acquired = host::acquire_service_lock(lock);
  EXPECT_FALSE(acquired.fd);
  EXPECT_FALSE(acquired.held_by);
  EXPECT_NE(platform::last_error_detail().find(lock.string()), std::string::npos);
  EXPECT_FALSE(host::probe_service_lock(lock));
  EXPECT_EQ(morrowset::test::read_file(m_work / "target"), "precious\n");
}

}  // namespace
