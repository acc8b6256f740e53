// A running dialog on the terminal: drawn from the host's views after every event, and the
// terminal's keys and clicks passed to the host as its user events. It keeps nothing of the
// controls' state; where a field's text starts or which list items are in view follows from
// the model's caret, scroll and highlighted item each time it draws.
#pragma once
#include <string>

#include "platform/ui/RendererModule.h"
#include "platform/ui/terminal/Input.h"
#include "platform/ui/terminal/Layout.h"

namespace platform::ui::terminal {

class DialogScreen {
 public:
  DialogScreen(const MsDialogHost& host, bool unicode) : m_host(host), m_unicode(unicode) {}

  // Until the host's view says the dialog ended: 0, or -1 when the screen cannot be used.
  int run();

 private:
  void draw();
  void draw_control(const MsControlView& control);
  // Draws the field's text; the caret's column when the field has the focus, else -1.
  int draw_field(const Cells& cells, const MsControlView& control, int text_width);
  void caret(int row, int col);  // where the cursor goes at the end of this frame (col -1: none)
  // The key hints on the line below the dialog, after the notice when there is one.
  void draw_hints(const std::wstring& notice);
  void draw_list(int index, const MsControlView& combo);
  void deliver(const Input& input);
  void click(int row, int col, int button);

  const MsDialogHost& m_host;
  bool m_unicode;
  DialogPlace m_place;                     // where the last frame put the dialog, for the mouse
  int m_caret_row = -1, m_caret_col = -1;  // this frame's caret, while it is drawn
};

}  // namespace platform::ui::terminal
