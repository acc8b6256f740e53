// A small dialog model standing in for the framework behind the renderer boundary: a combo, a
// check box, an edit with its up-down, a button and a label. It records every event it gets and
// answers a few of them with just enough behaviour to show that the window draws the model.
#pragma once
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/RendererModule.h"

namespace morrowset::test {

struct FakeControl {
  MsControlView view{};
  std::u16string text;
  std::vector<std::u16string> items;
};

class FakeHost {
 public:
  // Control indexes, in template order.
  static constexpr int kCombo = 0, kCheck = 1, kEdit = 2, kSpin = 3, kButton = 4, kLabel = 5;

  FakeHost();
  const MsDialogHost* host() const { return &m_host; }

  // Runs from the window's event loop once the first frame is painted; the dialog ends after it.
  std::function<void(QWidget* window)> script;
  // The host's Tab order: not the order Qt would follow by itself.
  std::vector<int> tab_order = {kCombo, kButton, kEdit, kCheck};
  bool accept_text = true;

  std::vector<FakeControl> controls;
  std::u16string caption = u"Fake dialog";
  std::vector<std::string> events;  // "key 9 1 1", "char 97", "click 3 3 -1", "close", "painted"
  int painted = 0;
  bool ended = false;
  int focus = kCombo;

  // The dialog's window while it runs.
  static QWidget* window();

 private:
  void on_key(std::uint32_t vk, std::uint32_t modifiers, bool down);
  void on_character(char16_t unit);
  void on_click(int index, MsClickPart part, int value);
  void step_spin(int delta);
  void set_focus(int index);
  void end();

  MsDialogHost m_host{};
};

}  // namespace morrowset::test
