// This executable's own path, and a program found beside it before PATH is searched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/Programs.h"
#include "tests/support/EnvGuard.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;

// Checks the result against the kernel's own link to the running file. The ending ties the test to
// the binary's name, so renaming the test program means changing it here and in the sibling test
// below.
TEST(Programs, OwnExecutableIsTheWholePath) {
  const std::optional<std::string> self = platform::host::own_executable();
  ASSERT_TRUE(self) << platform::describe_last_error();
  EXPECT_EQ(*self, fs::canonical("/proc/self/exe").string());
  EXPECT_TRUE(self->ends_with("/test_platform_host")) << *self;
}

TEST(Programs, ASiblingIsFoundBeforePathAndPathOtherwise) {
  char name[] = "/tmp/morrowset-path-XXXXXX";
  // mkdtemp writes the final name into its argument, which is why the template is a writable array
  // and not a string literal.
  const fs::path folder = ::mkdtemp(name);
  // A program of the same name earlier in PATH does not win over the one beside this program.
  const fs::path impostor = folder / "test_platform_host";
  std::ofstream(impostor) << "#!/bin/sh\n";
  ::chmod(impostor.c_str(), 0700);
  // The temporary folder comes first, so a search that began with PATH would return the impostor
  // instead of this program.
  const std::string search = folder.string() + ":/bin:/usr/bin";
  const morrowset::test::EnvGuard path("PATH", search.c_str());

  const std::string self = fs::canonical("/proc/self/exe").string();
  EXPECT_EQ(platform::host::find_sibling("test_platform_host"), self);
  const std::optional<std::string> shell = platform::host::find_sibling("sh");
  ASSERT_TRUE(shell) << platform::describe_last_error();
  // Either answer is right, because the folder that holds sh differs between hosts.
  EXPECT_TRUE(*shell == "/bin/sh" || *shell == "/usr/bin/sh") << *shell;

  // Cleared first, so that the code read below must come from this failed search.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(platform::host::find_sibling("morrowset-no-such-program"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(platform::last_error_detail().find("morrowset-no-such-program"), std::string::npos);
  fs::remove_all(folder);
}

}  // namespace
