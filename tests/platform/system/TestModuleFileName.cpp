// GetModuleFileNameW: the running executable in device form, and truncation.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system/Paths.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// U+FFFF is a Unicode noncharacter, so it does not turn up in a real path. A unit that still holds
// it was not written by the call.
constexpr WCHAR kUnwritten = 0xFFFF;

// Resolves the running binary through its /proc link, so the expected name does not depend on
// where the build put it.
std::u16string DeviceFormOfThisExecutable() {
  return platform::system::to_device(std::filesystem::canonical("/proc/self/exe").string());
}

TEST(GetModuleFileName, GivesTheDeviceFormOfTheRunningExecutable) {
  WCHAR buffer[1024];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  const std::u16string expected = DeviceFormOfThisExecutable();
  // The returned length leaves out the terminator when the whole name fits.
  ASSERT_EQ(length, expected.size());
  const std::u16string name(buffer);
  EXPECT_EQ(name, expected);
  EXPECT_EQ(name.front(), u'\\');
  EXPECT_EQ(name.find(u'/'), std::u16string::npos);
  EXPECT_TRUE(name.ends_with(u"\\test_platform_system"));
}

TEST(GetModuleFileName, TruncatesToTheBufferAndTerminates) {
  const std::u16string full = DeviceFormOfThisExecutable();
  struct Row {
    const char* label;
    DWORD size;
    DWORD result;
    DWORD error;  // ERROR_SUCCESS: no error expected
  };
  const DWORD n = static_cast<DWORD>(full.size());
  const Row rows[] = {
      {"room for the terminator", n + 1, n, ERROR_SUCCESS},
      // One short: the last character gives way to the terminator.
      {"no room for the terminator", n, n, ERROR_INSUFFICIENT_BUFFER},
      {"a few units", 5, 5, ERROR_INSUFFICIENT_BUFFER},
      {"only the terminator", 1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Eight units more than the call is told about, so a write past the given size lands in memory
    // the test owns and can inspect.
    std::vector<WCHAR> buffer(row.size + 8, kUnwritten);
    // The row that fits expects no error, so one left by an earlier call must be cleared first.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), row.size), row.result);
    EXPECT_EQ(GetLastError(), row.error);
    // One unit goes to the terminator. A size of 5 returns 5 but keeps 4 characters, a size of 1
    // keeps none, and n + 1 keeps all n.
    const std::size_t kept = std::min<std::size_t>(full.size(), row.size - 1);
    EXPECT_EQ(std::u16string(buffer.data()), full.substr(0, kept));
    EXPECT_TRUE(std::all_of(buffer.begin() + row.size, buffer.end(), [](WCHAR c) {
      return c == kUnwritten;
    })) << "written past nSize";
  }
}

TEST(GetModuleFileName, RefusesOtherModulesAndNoBuffer) {
  // Only the first unit gets the marker and the rest are zero, which is enough because the checks
  // look at buffer[0] alone.
  WCHAR buffer[8] = {kUnwritten};
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), buffer, 8), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(buffer[0], kUnwritten);
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(buffer[0], kUnwritten);
}

}  // namespace
