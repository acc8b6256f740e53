// The service lock seen from both sides: the holder and anyone looking.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Error.h"
#include "platform/host/ServiceLock.h"
#include "tests/support/Files.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;
using platform::host::acquire_service_lock;
using platform::host::probe_service_lock;

class ServiceLock : public ::testing::Test {
 protected:
  ServiceLock() {
    char name[] = "/tmp/morrowset-lock-XXXXXX";
    m_folder = ::mkdtemp(name);
    m_file = m_folder / "service.lock";
  }
  ~ServiceLock() override { fs::remove_all(m_folder); }

  fs::path m_folder;
  fs::path m_file;
};

TEST_F(ServiceLock, TheHolderIsSeenWithItsPidUntilItLetsGo) {
  const auto before = probe_service_lock(m_file);
  ASSERT_TRUE(before) << platform::describe_last_error();
  EXPECT_FALSE(before->held) << "no file yet";

  platform::host::AcquiredLock lock = acquire_service_lock(m_file);
  ASSERT_TRUE(lock.fd) << platform::describe_last_error();
  EXPECT_FALSE(lock.held_by);
  EXPECT_EQ(morrowset::test::read_file(m_file), std::to_string(::getpid()) + "\n");

  // Another open description conflicts even within this process, as another service would.
  const auto during = probe_service_lock(m_file);
  ASSERT_TRUE(during) << platform::describe_last_error();
  EXPECT_TRUE(during->held);
  EXPECT_EQ(during->pid, ::getpid());
  const platform::host::AcquiredLock second = acquire_service_lock(m_file);
  EXPECT_FALSE(second.fd);
  EXPECT_EQ(second.held_by, ::getpid());

  lock.fd.reset();
  const auto after = probe_service_lock(m_file);
  ASSERT_TRUE(after) << platform::describe_last_error();
  EXPECT_FALSE(after->held);
  EXPECT_TRUE(acquire_service_lock(m_file).fd) << "the lock is free again";
}

TEST_F(ServiceLock, AHolderWithoutAReadablePidIsStillAHolder) {
  platform::host::AcquiredLock lock = acquire_service_lock(m_file);
  ASSERT_TRUE(lock.fd) << platform::describe_last_error();
  std::ofstream(m_file, std::ios::trunc) << "not a pid";
  const auto state = probe_service_lock(m_file);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->held);
  EXPECT_FALSE(state->pid);
  EXPECT_EQ(acquire_service_lock(m_file).held_by, 0);
}

TEST_F(ServiceLock, ALockFileThatCannotBeMadeIsAnError) {
  const fs::path nowhere = m_folder / "missing" / "service.lock";
  const auto state = probe_service_lock(nowhere);
  ASSERT_TRUE(state) << "a missing file is no service";
  EXPECT_FALSE(state->held);
  SetLastError(ERROR_SUCCESS);
  const platform::host::AcquiredLock lock = acquire_service_lock(nowhere);
  EXPECT_FALSE(lock.fd);
  EXPECT_FALSE(lock.held_by);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(platform::last_error_detail().find(nowhere.string()), std::string::npos);
}

}  // namespace
