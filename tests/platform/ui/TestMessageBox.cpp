// MessageBoxW without a screen: logged, one line on stderr, OK, and no toolkit loaded.
#include <gtest/gtest.h>

#include <string>

#include "platform/core/Error.h"
#include "platform/ui/ScreenRenderer.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/platform/system/ScopedEnv.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"
#include "winuser.h"

namespace {

using morrowset::test::ScopedEnv;

// No display of any kind, whatever the machine running the tests has.
class MessageBox : public testing::Test {
 protected:
  ScopedEnv m_x{"DISPLAY", nullptr};
  ScopedEnv m_wayland{"WAYLAND_DISPLAY", nullptr};
  ScopedEnv m_qt{"QT_QPA_PLATFORM", nullptr};
  ScopedEnv m_ui{"MORROWSET_UI", nullptr};
  morrowset::test::TempDevice m_device;
};

TEST_F(MessageBox, LogsWritesOneLineAndAnswersOk) {
  testing::internal::CaptureStderr();
  // The caption is the command that failed; its text may hold anything.
  const int answer = MessageBoxW(nullptr, u"Morrowset could not start program",
                                 u"\\Program Files\\T\u00F6ols\\sync.exe /quiet\nnext", MB_OK);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(platform::ui::loaded_renderer(), nullptr) << "a box without a display loaded a toolkit";
  EXPECT_EQ(printed,
            "Morrowset message: \\Program Files\\T\xC3\xB6ols\\sync.exe /quiet next: Morrowset "
            "could not start program\n");

  const std::vector<nlohmann::json> messages = morrowset::test::Logged("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["text"], "Morrowset could not start program");
  EXPECT_EQ(messages[0]["caption"], "\\Program Files\\T\xC3\xB6ols\\sync.exe /quiet\nnext");
}

TEST_F(MessageBox, KeepsTheCallersLastError) {
  platform::fail(ERROR_FILE_NOT_FOUND, "cannot start \"x\"");
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"text", nullptr, MB_OK), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Morrowset message: text\n");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::last_error_detail(), "cannot start \"x\"");
}

}  // namespace
