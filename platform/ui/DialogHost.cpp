// MsDialogHost over the control model: views out, user events in.
#include "platform/ui/DialogHost.h"

#include <exception>
#include <string>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::ui {

namespace {

// A module names the keys, modifiers and style bits it exchanges by the boundary's names; they
// must be the surface's values, which the model reads.
static_assert(MS_VK_BACK == VK_BACK && MS_VK_TAB == VK_TAB && MS_VK_RETURN == VK_RETURN);
static_assert(MS_VK_SHIFT == VK_SHIFT && MS_VK_CONTROL == VK_CONTROL && MS_VK_MENU == VK_MENU);
static_assert(MS_VK_ESCAPE == VK_ESCAPE && MS_VK_SPACE == VK_SPACE);
static_assert(MS_VK_END == VK_END && MS_VK_HOME == VK_HOME && MS_VK_DELETE == VK_DELETE);
static_assert(MS_VK_LEFT == VK_LEFT && MS_VK_UP == VK_UP && MS_VK_RIGHT == VK_RIGHT &&
              MS_VK_DOWN == VK_DOWN);
// The boundary has no constant for F4, so a module counts up from F1: 0x70 + 3 = 0x73.
static_assert(MS_VK_F1 + 3 == VK_F4);
static_assert(MS_MOD_SHIFT == kModShift && MS_MOD_CONTROL == kModControl && MS_MOD_ALT == kModAlt);
static_assert(MS_WS_BORDER == WS_BORDER && MS_SS_LEFT == SS_LEFT);
// A click's part reaches the model by its number.
static_assert(static_cast<int>(MsClickPart::Body) == static_cast<int>(ClickPart::Body) &&
              static_cast<int>(MsClickPart::DropButton) ==
                  static_cast<int>(ClickPart::DropButton) &&
              static_cast<int>(MsClickPart::ListItem) == static_cast<int>(ClickPart::ListItem) &&
              static_cast<int>(MsClickPart::Up) == static_cast<int>(ClickPart::Up) &&
              static_cast<int>(MsClickPart::Down) == static_cast<int>(ClickPart::Down) &&
              static_cast<int>(MsClickPart::Outside) == static_cast<int>(ClickPart::Outside));

// Shared by all dialogs of the process; while it is null, painted does nothing.
void (*g_first_paint)() = nullptr;

// The context is the address that dialog_host stored, so the cast holds just for a host made
// there.
DialogModel& model_of(void* context) { return *static_cast<DialogModel*>(context); }

// Points into the string without copying it, so the view goes stale once the model changes that
// text.
MsText text_of(const std::u16string& text) { return MsText{text.data(), text.size()}; }

MsControlKind kind_of(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static: return MsControlKind::Static;
    case ControlKind::PushButton: return MsControlKind::PushButton;
    case ControlKind::CheckBox: return MsControlKind::CheckBox;
    case ControlKind::Edit: return MsControlKind::Edit;
    case ControlKind::ComboBox: return MsControlKind::ComboBox;
    case ControlKind::UpDown: return MsControlKind::UpDown;
  }
  return MsControlKind::Static;
}

// Tests for a negative first, because the cast would turn -1 into a huge number. With three
// controls, 0 to 2 pass.
bool valid(const DialogModel& model, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < model.controls().size();
}

void dialog_view(void* context, MsDialogView* out) {
  const DialogModel& model = model_of(context);
  *out = MsDialogView{};
  out->caption = text_of(model.caption());
  out->font_name = text_of(model.font_name());
  out->font_points = model.font_points();
  out->x = model.x();
  out->y = model.y();
  out->cx = model.cx();
  out->cy = model.cy();
  out->control_count = static_cast<std::int32_t>(model.controls().size());
  // This is how the module learns that an event it sent has ended the dialog: it reads the view
  // again and returns from run_dialog.
  out->ended = model.ended() ? 1 : 0;
  out->notice = text_of(model.notice());
}

void control_view(void* context, std::int32_t index, MsControlView* out) {
  const DialogModel& model = model_of(context);
  *out = MsControlView{};
  // Zero would name the first item or control, so "none" is written as -1 before the index is
  // checked. A bad index therefore gives an invisible control with no text, selection or buddy.
  out->cur_sel = -1;
  out->list_hot = -1;
  out->buddy = -1;
  if (!valid(model, index)) return;
  const Control& c = model.control(index);
  out->kind = kind_of(c.kind);
  out->id = c.id;
  out->x = c.x;
  out->y = c.y;
  out->cx = c.cx;
  out->cy = c.cy;
  out->style = c.style;
  out->text = text_of(c.text);
  out->visible = c.visible ? 1 : 0;
  out->enabled = c.enabled ? 1 : 0;
  out->focused = model.focus() == index ? 1 : 0;
  out->checked = c.checked;
  out->pressed = c.pressed ? 1 : 0;
  // Anchor and caret are passed on unsorted, so a module must not assume that sel_start is the
  // smaller one; sel_end is where the caret is drawn.
  if (c.is_field()) {
    out->sel_start = c.anchor;
    out->sel_end = c.caret;
    out->scroll = c.scroll;
  }
  // Other kinds keep an item count of 0 and no selection, so a module that reads these fields
  // anyway finds an empty list.
  if (c.kind == ControlKind::ComboBox) {
    out->item_count = static_cast<std::int32_t>(c.items.size());
    out->cur_sel = c.cur_sel;
    out->dropped = c.dropped ? 1 : 0;
    out->list_hot = c.list_hot;
  }
  if (c.kind == ControlKind::UpDown) out->buddy = c.buddy;
}

void item_view(void* context, std::int32_t index, std::int32_t item, MsText* out) {
  const DialogModel& model = model_of(context);
  *out = MsText{u"", 0};
  // A bad control or item index leaves the empty text set above, whose pointer is not null, so the
  // module can read it like any other text.
  if (!valid(model, index)) return;
  const Control& c = model.control(index);
  if (item < 0 || static_cast<std::size_t>(item) >= c.items.size()) return;
  *out = text_of(c.items[static_cast<std::size_t>(item)]);
}

// Runs a user event's handling on the host's side of the boundary, which no exception may cross
// (the module's frames may come from another C++ run-time). A failure ends the dialog with -1,
// as a dialog that could not run, and sets the last error; the module sees the view ended.
template <typename Call>
void guarded(void* context, Call&& call) {
  DialogModel& model = model_of(context);
  try {
    call(model);
  } catch (const std::exception& e) {
    platform::fail(ERROR_INVALID_DATA,
                   std::string("the dialog failed handling an event: ") + e.what());
    // Because the model now counts as ended, DoModal returns this -1 and leaves the error recorded
    // above in place, instead of reporting that the renderer could not show the dialog.
    model.end(-1);
  } catch (...) {
    platform::fail(ERROR_INVALID_DATA, "the dialog failed handling an event");
    model.end(-1);
  }
}

void key(void* context, std::uint32_t vk, std::uint32_t modifiers, std::int32_t down) {
  // The boundary carries the flag as an integer; any value but 0 counts as a press.
  guarded(context, [&](DialogModel& model) { model.key(vk, modifiers, down != 0); });
}

void character(void* context, char16_t unit) {
  guarded(context, [&](DialogModel& model) { model.character(unit); });
}

void click(void* context, std::int32_t index, MsClickPart part, std::int32_t value) {
  // A module may send any 32-bit number as the part.
  const auto number = static_cast<std::int32_t>(part);
  // Relies on Body being the lowest part and Outside the highest: a part added after Outside is
  // dropped until this test knows it. An unknown number is ignored and the dialog goes on.
  if (number < static_cast<std::int32_t>(MsClickPart::Body) ||
      number > static_cast<std::int32_t>(MsClickPart::Outside)) {
    return;
  }
  guarded(context,
          [&](DialogModel& model) { model.click(index, static_cast<ClickPart>(part), value); });
}

void close(void* context) {
  // The model answers with an IDCANCEL command and does not end itself, so an OnCancel override
  // still decides whether the dialog closes.
  guarded(context, [](DialogModel& model) { model.close(); });
}

void painted(void* context) {
  // The observer runs inside the guard too, so an exception from it ends the dialog instead of
  // crossing into the module.
  guarded(context, [](DialogModel&) {
    if (g_first_paint != nullptr) g_first_paint();
  });
}

}  // namespace

MsDialogHost dialog_host(DialogModel& model) {
  // Filled by position, so the order must follow the fields of MsDialogHost. The compiler would
  // not notice close and painted changing places, since their signatures are the same.
  return MsDialogHost{&model,    dialog_view, control_view, item_view, key,
                      character, click,       close,        painted};
}

// Replaces the previous observer and stays in force for later dialogs until it is set again.
void set_first_paint_observer(void (*observer)()) { g_first_paint = observer; }

}  // namespace platform::ui
