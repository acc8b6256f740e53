// Device and host paths, and finding the program to start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/system/Paths.h"
#include "tests/support/EnvGuard.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;
using morrowset::test::EnvGuard;

struct PathCase {
  const char* label;
  std::u16string device;
  std::string host;
};

// Each row is checked in both directions, so only pairs that survive the round trip belong here.
TEST(Paths, TranslateBothWays) {
  const PathCase cases[] = {
      {"absolute", u"\\usr\\bin\\tool", "/usr/bin/tool"},
      {"root", u"\\", "/"},
      {"bare name", u"tool", "tool"},
      {"relative", u"bin\\tool", "bin/tool"},
      {"empty", u"", ""},
      {"spaces", u"\\Program Files\\a b.exe", "/Program Files/a b.exe"},
      {"non-ASCII", u"\\home\\Zo\u00EB\\na\u00EFve \u2603",
       "/home/Zo\xC3\xAB/na\xC3\xAFve \xE2\x98\x83"},
      {"outside the BMP", u"\\tmp\\\U0001F600", "/tmp/\xF0\x9F\x98\x80"},
      // An unpaired surrogate travels in its three-byte form and comes back unchanged.
      {"unpaired surrogate", u"\\tmp\\\xDC01x", "/tmp/\xED\xB0\x81x"},
  };
  for (const PathCase& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(platform::system::to_host(row.device), row.host);
    EXPECT_EQ(platform::system::to_device(row.host), row.device);
  }
}

TEST(Paths, SlashesInDevicePathsAndBackslashesInHostNamesBecomeSeparators) {
  EXPECT_EQ(platform::system::to_host(u"\\usr/bin\\tool"), "/usr/bin/tool");
  EXPECT_EQ(platform::system::to_device("/tmp/a\\b"), u"\\tmp\\a\\b");
}

// A folder of programs and non-programs, and a PATH that searches parts of it.
class ResolveProgram : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string,
    // and m_root may take its value only after the call.
    std::string pattern = (fs::temp_directory_path() / "resolve-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    // create_directory makes a single level, so "second" has to come before "second/folder".
    for (const char* folder : {"first", "second", "second/folder", "other"}) {
      fs::create_directory(m_root / folder);
    }
    make_file("first/both", 0644);   // found first, but not executable
    make_file("second/both", 0755);  // so the search goes on to this one
    make_file("first/plain", 0644);
    make_file("second/tool", 0755);
    make_file("other/tool", 0755);
    make_file("other/plain", 0600);
    // "other" is left out of PATH on purpose. The bare name "tool" must therefore resolve to
    // second/tool, while other/tool can be reached only by its full path.
    const std::string search = (m_root / "first").string() + ":" + (m_root / "second").string();
    m_path.emplace("PATH", search.c_str());
  }
  void TearDown() override {
    m_path.reset();
    // With an error code remove_all reports failure instead of throwing, so a failed clean-up does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // The temporary stream closes at the end of its statement, before chmod runs. The mode is set
  // explicitly because the one a new file gets depends on the umask.
  void make_file(const char* name, mode_t mode) {
    const fs::path file = m_root / name;
    std::ofstream(file) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }

  std::u16string device(const char* name) const {
    return platform::system::to_device((m_root / name).string());
  }

  // Every test works below this folder, which TearDown removes with all its contents.
  fs::path m_root;
  // Optional so that a test can swap the PATH setting with emplace, and TearDown can end it before
  // the folder goes away.
  std::optional<EnvGuard> m_path;
};

TEST_F(ResolveProgram, FindsProgramsByPathAndByName) {
  struct Row {
    const char* label;
    std::u16string program;
    fs::path expected;
  };
  const Row rows[] = {
      {"device path", device("other/tool"), m_root / "other/tool"},
      {"bare name in PATH", u"tool", m_root / "second/tool"},
      {"a later PATH entry when an earlier one is not executable", u"both", m_root / "second/both"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Comparing two optionals makes a failed search an ordinary mismatch, with no empty value
    // dereferenced.
    EXPECT_EQ(platform::system::resolve_program(row.program), std::optional(row.expected.string()));
  }
}

TEST_F(ResolveProgram, RefusesWhatCannotBeStarted) {
  struct Row {
    const char* label;
    std::u16string program;
    DWORD error;
    std::string named;  // what the detail must mention
  };
  // The error tells how far the search got. "plain" exists only in first and is not executable, so
  // the answer is access denied, not file not found. "both" has the same start but goes on to a
  // usable file in second.
  const Row rows[] = {
      {"missing path", device("other/none"), ERROR_FILE_NOT_FOUND, "none"},
      {"missing name", u"none-such-program", ERROR_FILE_NOT_FOUND, "none-such-program"},
      {"empty", u"", ERROR_FILE_NOT_FOUND, "no program"},
      {"directory", device("second"), ERROR_ACCESS_DENIED, "second"},
      {"non-executable file", device("other/plain"), ERROR_ACCESS_DENIED, "plain"},
      {"non-executable file found by name", u"plain", ERROR_ACCESS_DENIED, "plain"},
      // execvp's rule: a directory found in PATH counts as found but not executable.
      {"directory found by name", u"folder", ERROR_ACCESS_DENIED, "folder"},
      {"a file used as a folder", device("other/tool/x"), ERROR_PATH_NOT_FOUND, "tool"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Several rows in a row expect the same error, so without this reset a call that set none
    // could pass on the value from the row before.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(platform::system::resolve_program(row.program), std::nullopt);
    EXPECT_EQ(GetLastError(), row.error);
    // Only a fragment of the detail is required, which leaves its wording free to change.
    EXPECT_NE(platform::last_error_detail().find(row.named), std::string::npos)
        << platform::last_error_detail();
  }
}

TEST_F(ResolveProgram, SearchesTheDefaultPathWhenPathIsUnset) {
  // emplace destroys the first guard before it builds the second, so the two are never alive
  // together.
  m_path.emplace("PATH", nullptr);
  const std::optional<std::string> found = platform::system::resolve_program(u"sh");
  ASSERT_TRUE(found.has_value()) << platform::describe_last_error();
  // Either folder is accepted because systems differ in where sh lives and in the order of their
  // default path.
  EXPECT_TRUE(*found == "/bin/sh" || *found == "/usr/bin/sh") << *found;
}

}  // namespace
