// The scripted screen, standing in for the loader of renderer modules.
#include "tests/platform/ui/double/ScriptedScreen.h"

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/ui/ScreenRenderer.h"
#include "winerror.h"

namespace morrowset::test {

namespace {
// Gives platform::ui's renderer lookup a module that draws nothing and runs a test's script.
// Constructing a ScriptedScreen puts it in g_screen; from then on screen_renderer hands out
// kModule, whose run_dialog wraps the dialog's host in a DialogDriver and passes that to the
// script. The driver turns control IDs into the indexes the host works with and asks the host
// again on each call, so it sees the state left by earlier input. g_screen holds one screen at a
// time, so a test keeps a single one alive while its dialogs run.
ScriptedScreen* g_screen = nullptr;
}

struct ScriptedModule {
  static std::int32_t open(char*, std::size_t) { return 1; }
  static std::int32_t run_dialog(const MsDialogHost* host) {
    if (g_screen == nullptr) return -1;
    // Counted before the script runs, so shown() already includes the dialog the script is
    // driving.
    ++g_screen->m_shown;
    DialogDriver driver(*host);
    if (g_screen->m_script) g_screen->m_script(driver);
    if (!driver.ended()) driver.close();
    return 0;
  }
  static std::int32_t message_box(MsText, MsText) { return 1; }
};

namespace {
const MsRendererModule kModule = {MS_RENDERER_ABI_VERSION, "scripted", &ScriptedModule::open,
                                  &ScriptedModule::run_dialog, &ScriptedModule::message_box};
}

ScriptedScreen::ScriptedScreen(DialogScript script) : m_script(std::move(script)) {
  g_screen = this;
}

ScriptedScreen::~ScriptedScreen() { g_screen = nullptr; }

int DialogDriver::index(int id) const {
  MsDialogView dialog{};
  m_host.dialog(m_host.context, &dialog);
  for (std::int32_t i = 0; i < dialog.control_count; ++i) {
    MsControlView control{};
    m_host.control(m_host.context, i, &control);
    if (control.id == id) return i;
  }
  // ADD_FAILURE records the failure without leaving the function, so the script carries on and the
  // caller gets -1.
  ADD_FAILURE() << "no control " << id;
  return -1;
}

MsControlView DialogDriver::view(int id) const {
  MsControlView control{};
  m_host.control(m_host.context, index(id), &control);
  return control;
}

std::u16string DialogDriver::text(int id) const {
  const MsControlView control = view(id);
  // Built from pointer and length, so no terminator is needed, and copied, so it outlives later
  // changes to the control.
  return std::u16string(control.text.units, control.text.length);
}

std::vector<std::u16string> DialogDriver::items(int id) const {
  const int at = index(id);
  MsControlView control{};
  m_host.control(m_host.context, at, &control);
  std::vector<std::u16string> all;
  for (std::int32_t i = 0; i < control.item_count; ++i) {
    MsText item{};
    m_host.item(m_host.context, at, i, &item);
    all.emplace_back(item.units, item.length);
  }
  return all;
}

int DialogDriver::focused_id() const {
  MsDialogView dialog{};
  m_host.dialog(m_host.context, &dialog);
  for (std::int32_t i = 0; i < dialog.control_count; ++i) {
    MsControlView control{};
    m_host.control(m_host.context, i, &control);
    if (control.focused != 0) return control.id;
  }
  return -1;
}

bool DialogDriver::ended() const {
  MsDialogView dialog{};
  m_host.dialog(m_host.context, &dialog);
  return dialog.ended != 0;
}

void DialogDriver::press(UINT vk, UINT modifiers) {
  m_host.key(m_host.context, vk, modifiers, 1);
  m_host.key(m_host.context, vk, modifiers, 0);
}

void DialogDriver::type(std::u16string_view text) {
  for (const char16_t unit : text) m_host.character(m_host.context, unit);
}

void DialogDriver::click(int id, MsClickPart part, std::int32_t value) {
  m_host.click(m_host.context, index(id), part, value);
}

void DialogDriver::close() { m_host.close(m_host.context); }

}  // namespace morrowset::test

namespace platform::ui {

const MsRendererModule* screen_renderer(std::string* why) {
  if (morrowset::test::g_screen == nullptr) {
    // The reason goes two ways: into why, which may be null, and through platform::fail with the
    // error code.
    if (why != nullptr) *why = "no screen in this test";
    platform::fail(ERROR_NOT_SUPPORTED, "no screen in this test");
    return nullptr;
  }
  return &morrowset::test::kModule;
}

const std::string& screen_notice() {
  // Static, because the caller gets a reference that has to outlast the call.
  static const std::string none;
  return none;
}

const MsRendererModule* loaded_renderer() {
  // Unlike in screen_renderer, having no screen is a plain null here and reports no error.
  return morrowset::test::g_screen != nullptr ? &morrowset::test::kModule : nullptr;
}

}  // namespace platform::ui
