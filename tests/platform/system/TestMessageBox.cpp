// MessageBoxW without a screen: logged, one line on stderr, OK.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Error.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"
#include "winuser.h"

namespace {

// The box has two outputs with different rules. The log keeps the caption as given, newline
// included, while the printed line turns the newline into a space so that one box stays one line.
TEST(MessageBox, LogsWritesOneLineAndAnswersOk) {
  morrowset::test::TempDevice device;
  testing::internal::CaptureStderr();
  // The caption is the command that failed; its text may hold anything.
  const int answer = MessageBoxW(nullptr, u"Morrowset could not start program",
                                 u"\\Program Files\\T\u00F6ols\\sync.exe /quiet\nnext", MB_OK);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  // The caption comes first and the text follows after a colon, the reverse of the argument order.
  // The single unit U+00F6 comes out as its two UTF-8 bytes, C3 B6.
  EXPECT_EQ(printed,
            "Morrowset message: \\Program Files\\T\xC3\xB6ols\\sync.exe /quiet next: Morrowset "
            "could not start program\n");

  const std::vector<nlohmann::json> messages = morrowset::test::Logged("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["text"], "Morrowset could not start program");
  EXPECT_EQ(messages[0]["caption"], "\\Program Files\\T\xC3\xB6ols\\sync.exe /quiet\nnext");
}

TEST(MessageBox, KeepsTheCallersLastError) {
  morrowset::test::TempDevice device;
  // The error and its detail are set before the box, so logging or printing that overwrote either
  // would show in the last two checks.
  platform::fail(ERROR_FILE_NOT_FOUND, "cannot start \"x\"");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"text", nullptr, MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Morrowset message: text\n");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::last_error_detail(), "cannot start \"x\"");
}

}  // namespace
