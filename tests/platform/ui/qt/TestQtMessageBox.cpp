// MessageBoxW with a screen: a real modal box with the text, the caption and one OK button; OK
// (or Escape) answers IDOK, and the box is still in the event log.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/ui/ScreenRenderer.h"
#include "tests/platform/system/LoggedEvents.h"
#include "tests/support/TempDevice.h"
#include "winuser.h"

namespace {

struct Seen {
  QString title;
  QString text;
  int buttons = -1;
};

// Waits, from the box's own event loop, for the box to show; notes what it shows and answers
// it with `key`.
void answer_when_shown(Seen& seen, Qt::Key key) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [poll, &seen, key] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = static_cast<int>(box->buttons().size());
    QTest::keyClick(box, key);
  });
  poll->start(1);
}

TEST(QtMessageBox, ShowsTextCaptionAndOneOkButton) {
  morrowset::test::TempDevice device;
  std::string why;
  ASSERT_NE(platform::ui::screen_renderer(&why), nullptr) << why;
  struct Row {
    const char* label;
    const char16_t* caption;
    Qt::Key key;
    QString title;
  };
  const Row rows[] = {
      {"answered with Enter", u"Morrowset", Qt::Key_Return, "Morrowset"},
      {"Escape answers OK too", u"\\bin\\sync /quiet", Qt::Key_Escape, "\\bin\\sync /quiet"},
      {"no caption is titled Error", nullptr, Qt::Key_Return, "Error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Seen seen;
    answer_when_shown(seen, row.key);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, u"Could not create Notification Trigger", row.caption, MB_OK),
              IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Morrowset message"), std::string::npos)
        << "a box on screen prints no line";
    EXPECT_EQ(seen.title, row.title);
    EXPECT_EQ(seen.text, "Could not create Notification Trigger");
    EXPECT_EQ(seen.buttons, 1);
  }
  const std::vector<nlohmann::json> logged = morrowset::test::Logged("message");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0]["caption"], "Morrowset");
  EXPECT_EQ(logged[0]["text"], "Could not create Notification Trigger");
}

}  // namespace
