// The control model: the one truth about a running dialog's controls (text, items, selection,
// check state, position, focus), with Win32's behaviour for the messages the program sends and
// for the user's actions. Every renderer draws it and feeds it user events; none keeps state of
// its own.
//
// Notifications (WM_COMMAND to the dialog) come from user actions only, after the model has
// finished changing; a message the program sends never notifies.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "msres.h"
#include "winuser.h"

namespace platform::ui {
class DialogModel;
}

// A window of a running dialog: the dialog itself (index -1) or one of its controls.
struct HWND__ {
  platform::ui::DialogModel* model;
  int index;
};

namespace platform::ui {

enum class ControlKind { Static, PushButton, CheckBox, Edit, ComboBox, UpDown };

// The kind of control a template item's window class makes (a BUTTON's from its style), or none
// for a class the framework does not have.
std::optional<ControlKind> control_kind(const MS_RESDIALOGITEM& item);

// The most a combo's field takes by typing: a command of 259 characters. The field scrolls.
constexpr std::size_t kComboTextLimit = 259;
// An edit's limit until the program sets one.
constexpr std::size_t kEditTextLimit = 30000;

struct Control {
  HWND__ window{};
  ControlKind kind = ControlKind::Static;
  int id = 0;
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units, after up-down alignment
  DWORD style = 0;
  bool visible = true;
  bool enabled = true;

  // Window text: a label, or the text of an edit's or a combo's field.
  std::u16string text;
  // Field selection: from anchor to caret (either way round); the caret is where typing goes.
  int anchor = 0;
  int caret = 0;
  int scroll = 0;  // first visible unit of the field
  std::size_t limit = kEditTextLimit;

  int checked = 0;       // BST_CHECKED or BST_UNCHECKED
  bool pressed = false;  // Space held down

  std::vector<std::u16string> items;  // combo
  int cur_sel = -1;
  // The place in the list the field's text stands for: the item last selected, kept while the
  // user edits the field (when there is no selection) and while the program replaces that item
  // where it stands (delete, then insert at the same index). -1 for none.
  int field_item = -1;
  bool dropped = false;
  int list_hot = -1;

  int buddy = -1;  // up-down: index of its buddy
  int lower = 0;
  int upper = 100;
  int pos = 0;

  // A combo's list opened or closed: the open list highlights the item the field stands for, a
  // closed one none.
  void show_list(bool shown) {
    dropped = shown;
    list_hot = shown ? origin_item() : -1;
  }
  // The item that Down, Up and the opened list start from: the selected one; without a selection
  // (the user edited the field) the item the field stands for; else the first item that reads as
  // the field does (a field the program filled after rebuilding the list); else -1.
  int origin_item() const;
  int sel_low() const { return anchor < caret ? anchor : caret; }
  int sel_high() const { return anchor < caret ? caret : anchor; }
  bool is_field() const { return kind == ControlKind::Edit || kind == ControlKind::ComboBox; }
};

// A click's part of a control, as MsClickPart numbers them.
enum class ClickPart { Body = 0, DropButton = 1, ListItem = 2, Up = 3, Down = 4, Outside = 5 };

constexpr UINT kModShift = 0x1;
constexpr UINT kModControl = 0x2;
constexpr UINT kModAlt = 0x4;

class DialogModel {
 public:
  // Receives WM_COMMAND's wParam (ID and code) and lParam (the control's window).
  using CommandSink = std::function<void(WPARAM, LPARAM)>;

  // The dialog's controls, created in template order: an up-down with UDS_AUTOBUDDY takes the
  // control before it as buddy when that is an edit, and UDS_ALIGNRIGHT / UDS_ALIGNLEFT move
  // it to the buddy's edge and narrow the buddy by its width. No control has the focus yet.
  explicit DialogModel(const MS_RESDIALOG& dialog);
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  void set_command_sink(CommandSink sink) { m_sink = std::move(sink); }
  HWND handle() { return &m_window; }
  HWND handle(int index) { return &m_controls[static_cast<std::size_t>(index)].window; }
  int find(int id) const;  // index of the first control with that ID, or -1

  // --- The program's side -----------------------------------------------------------------
  LRESULT send(int index, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT send_dialog(UINT message, WPARAM wParam, LPARAM lParam);
  void end(INT_PTR result);
  bool ended() const { return m_ended; }
  INT_PTR result() const { return m_result; }
  // The focus after WM_INITDIALOG returned TRUE: the first visible, enabled tab stop, or the
  // first control when none qualifies. A field gets its whole text selected.
  void focus_first();

  // --- The user's side (ignored once the dialog has ended) --------------------------------
  void key(UINT vk, UINT modifiers, bool down);
  void character(char16_t unit);
  void click(int index, ClickPart part, int value);
  void close();  // the window's close button: Cancel

  // --- What a renderer draws --------------------------------------------------------------
  const std::vector<Control>& controls() const { return m_controls; }
  const Control& control(int index) const { return m_controls[static_cast<std::size_t>(index)]; }
  int focus() const { return m_focus; }
  const std::u16string& caption() const { return m_caption; }
  const std::u16string& font_name() const { return m_font_name; }
  int font_points() const { return m_font_points; }
  int x() const { return m_x; }
  int y() const { return m_y; }
  int cx() const { return m_cx; }
  int cy() const { return m_cy; }
  // One line shown beside the dialog (why it shows on this screen), empty for none.
  const std::u16string& notice() const { return m_notice; }
  void set_notice(std::u16string notice) { m_notice = std::move(notice); }

 private:
  Control& at(int index) { return m_controls[static_cast<std::size_t>(index)]; }
  void notify(int index, WORD code);
  void command(WORD id, WORD code, HWND control);
  void move_focus(int index, bool select_all);
  int next_tab_stop(int from, bool backwards) const;
  bool tab_stop(int index) const;

  // Messages, by kind of control (ControlMessages.cpp).
  LRESULT combo_message(int index, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT button_message(int index, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT edit_message(int index, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT updown_message(int index, UINT message, WPARAM wParam, LPARAM lParam);
  void set_buddy_int(int index);
  LRESULT read_buddy(int index);

  // User input, by kind of control (ControlInput.cpp).
  bool combo_key(int index, UINT vk, UINT modifiers);
  bool field_key(int index, UINT vk, UINT modifiers);
  bool updown_key(int index, UINT vk);
  void field_character(int index, char16_t unit);
  // After the user changed a field's text: its notifications, and a combo shows no item.
  void field_edited(int index);
  void user_select(int index, int item);
  void step_updown(int index, int delta);
  void press(int index);
  int updown_of(int buddy) const;

  HWND__ m_window{};
  std::vector<Control> m_controls;
  int m_focus = -1;
  bool m_ended = false;
  INT_PTR m_result = 0;
  CommandSink m_sink;
  std::u16string m_caption;
  std::u16string m_font_name;
  std::u16string m_notice;
  int m_font_points = 0;
  int m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
};

// Field editing shared by edits and combos (TextField.cpp). Each keeps anchor, caret and scroll
// within the text; none notifies.
namespace field {
void set_text(Control& control, std::u16string_view text);  // caret to 0, no selection
void select(Control& control, int start, int end);          // -1 as end: to the end of the text
void select_all(Control& control);
// Replaces the selection by text, cut at the limit; false (nothing changed) when no unit fits.
bool insert(Control& control, std::u16string_view text);
// Backspace or Delete; false when there was nothing to remove.
bool erase(Control& control, bool before);
// Caret keys (VK_LEFT, VK_RIGHT, VK_HOME, VK_END); with shift the selection grows from its anchor.
void move_caret(Control& control, UINT vk, bool shift);
// The number of units the field shows: its width less borders (and a combo's drop button), at
// the dialog font's average character width of 4 dialog units.
int visible_units(const Control& control);
}  // namespace field

}  // namespace platform::ui
