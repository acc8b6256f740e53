// A scripted screen for tests of dialogs: DoModal runs a test's script where a renderer would
// draw, and the script drives the dialog through its MsDialogHost as a renderer would.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/RendererModule.h"
#include "windows.h"

namespace morrowset::test {

// A running dialog seen and driven through its host, by control ID.
class DialogDriver {
 public:
  explicit DialogDriver(const MsDialogHost& host) : m_host(host) {}

  int index(int id) const;  // the first control with the ID; fails the test when there is none
  MsControlView view(int id) const;
  std::u16string text(int id) const;
  std::vector<std::u16string> items(int id) const;
  int focused_id() const;  // -1 when nothing has the focus
  bool ended() const;
  void dialog(MsDialogView* out) const { m_host.dialog(m_host.context, out); }

  void press(UINT vk, UINT modifiers = 0);  // key down, then key up
  void type(std::u16string_view text);      // one character event for each unit
  void click(int id, MsClickPart part = MsClickPart::Body, std::int32_t value = -1);
  void close();

 private:
  const MsDialogHost& m_host;
};

using DialogScript = std::function<void(DialogDriver&)>;

// While it lives, dialogs show on it: each DoModal calls the script with a driver, and when the
// script returns with the dialog still open, closes the window (Cancel). Without one there is
// no screen: DoModal fails.
class ScriptedScreen {
 public:
  explicit ScriptedScreen(DialogScript script);
  ~ScriptedScreen();
  ScriptedScreen(const ScriptedScreen&) = delete;
  ScriptedScreen& operator=(const ScriptedScreen&) = delete;

  int shown() const { return m_shown; }  // dialogs shown so far

 private:
  friend struct ScriptedModule;
  DialogScript m_script;
  int m_shown = 0;
};

}  // namespace morrowset::test
