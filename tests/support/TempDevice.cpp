// The temporary device folder guard.
#include "tests/support/TempDevice.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "tests/support/Wait.h"

namespace morrowset::test {
namespace {

constexpr const char* kDeviceVariable = "MORROWSET_DEVICE";

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// True when some open file description holds the lock (that is, a service runs).
bool lock_held(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

pid_t read_pid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return value > 1 ? static_cast<pid_t>(value) : 0;
}

bool wait_unlocked(int fd, std::chrono::milliseconds limit) {
  return wait_until([fd] { return !lock_held(fd); }, limit);
}

void reset_process_state() {
  platform::notify::reset_shared();
  platform::core::invalidate_offset();
}

}  // namespace

TempDevice::TempDevice() {
  if (const char* previous = std::getenv(kDeviceVariable)) m_previous = previous;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
  pattern += "/morrowset-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700, as the device requires.
  if (::mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a temp device folder");
  }
  m_path = buffer.data();
  ::setenv(kDeviceVariable, m_path.c_str(), 1);
  reset_process_state();
  // Taken as the device's now, while it is empty: a test may put its own files in it before
  // anything opens the database.
  if (!platform::notify::directory()) throw std::runtime_error("the temp device folder is refused");
}

bool TempDevice::stop_service() const {
  const auto lock_path = m_path / platform::notify::kServiceLockName;
  Fd fd(::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 || !lock_held(fd.get())) return true;
  // The service writes its pid just after taking the lock; give it a moment to do so.
  pid_t pid = 0;
  (void)wait_until([&] { return (pid = read_pid(fd.get())) != 0 || !lock_held(fd.get()); },
                   std::chrono::seconds(2));
  if (pid == 0 || pid == ::getpid()) return wait_unlocked(fd.get(), std::chrono::seconds(2));
  ::kill(pid, SIGTERM);
  if (wait_unlocked(fd.get(), std::chrono::seconds(10))) return true;
  ::kill(pid, SIGKILL);
  return wait_unlocked(fd.get(), std::chrono::seconds(10));
}

TempDevice::~TempDevice() {
  if (!stop_service()) ADD_FAILURE() << "the service of " << m_path << " did not stop";
  if (m_previous) {
    ::setenv(kDeviceVariable, m_previous->c_str(), 1);
  } else {
    ::unsetenv(kDeviceVariable);
  }
  reset_process_state();
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

}  // namespace morrowset::test
