// The host side of the renderer boundary: no exception from the dialog's handling of a user event
// crosses into the module; the dialog ends as failed instead, and says why.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/core/Error.h"
#include "platform/ui/DialogHost.h"
#include "tests/platform/ui/ModelFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

TEST(DialogHost, AHandlerThatThrowsEndsTheDialogAsFailedWithoutCrossingTheBoundary) {
  struct Row {
    const char* label;
    std::function<void(const MsDialogHost&, int check)> event;
  } rows[] = {
      {"a key", [](const MsDialogHost& h, int) { h.key(h.context, VK_RETURN, 0, 1); }},
      {"a character", [](const MsDialogHost& h, int) { h.character(h.context, u'+'); }},
      {"a click",
       [](const MsDialogHost& h, int check) { h.click(h.context, check, MsClickPart::Body, 0); }},
      {"the close button", [](const MsDialogHost& h, int) { h.close(h.context); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ModelHarness t;
    t.Focus(kCheck);
    t.m_model.set_command_sink([](WPARAM, LPARAM) { throw std::runtime_error("out of luck"); });
    const MsDialogHost host = platform::ui::dialog_host(t.m_model);
    SetLastError(ERROR_SUCCESS);
    EXPECT_NO_THROW(row.event(host, t.Index(kCheck)));
    MsDialogView view{};
    host.dialog(host.context, &view);
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(t.m_model.result(), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(platform::last_error_detail(), "the dialog failed handling an event: out of luck");
  }
}

// A module may send any 32-bit number as a click's part; one that names no part reaches nothing.
TEST(DialogHost, AClickOnAPartThatDoesNotExistIsIgnored) {
  for (const std::int32_t number : {-1, 6, 0x7FFFFFFF}) {
    SCOPED_TRACE(number);
    ModelHarness t;
    const MsDialogHost host = platform::ui::dialog_host(t.m_model);
    host.click(host.context, t.Index(kCheck), static_cast<MsClickPart>(number), 0);
    EXPECT_EQ(t.C(kCheck).checked, BST_UNCHECKED);
    EXPECT_TRUE(t.m_notices.empty());
  }
}

}  // namespace
}  // namespace morrowset::test
