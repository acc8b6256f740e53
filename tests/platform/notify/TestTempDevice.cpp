// The temp device guard other tests rely on: its own folder, its environment, stopping its service.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/notify/DeviceDirectory.h"
#include "tests/platform/notify/NotifyFixture.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

TEST(TempDevice, GivesAFreshPrivateFolderAndRestoresTheEnvironment) {
  EnvGuard outer("MORROWSET_DEVICE", "/before");
  fs::path path;
  {
    TempDevice a;
    TempDevice b;
    path = b.path();
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(std::getenv("MORROWSET_DEVICE"), b.path().string());
    // Nothing but the device's empty database file, which makes the folder the device's.
    const fs::path database = b.path() / platform::notify::kDatabaseName;
    EXPECT_EQ(fs::directory_iterator(b.path())->path(), database);
    EXPECT_EQ(std::distance(fs::directory_iterator(b.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(database), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(b.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(platform::notify::directory(), b.path());
    std::ofstream(b.path() / "left behind") << "x";
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_STREQ(std::getenv("MORROWSET_DEVICE"), "/before");
}

TEST(TempDevice, StopsTheServiceOfItsFolder) {
  pid_t service = -1;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  {
    TempDevice device;
    const fs::path lock = device.path() / platform::notify::kServiceLockName;
    service = ::fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
      // What a service does: hold the lock, write the pid, then wait for a signal.
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      const std::string pid = std::to_string(::getpid());
      if (::write(fd, pid.data(), pid.size()) < 0) ::_exit(2);
      if (::write(ready[1], "r", 1) < 0) ::_exit(2);
      for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(service, &status, 0), service);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace morrowset::test
