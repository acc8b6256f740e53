// MsDialogHost over the control model: views out, user events in.
#include "platform/ui/DialogHost.h"

namespace platform::ui {

namespace {

void (*g_first_paint)() = nullptr;

DialogModel& model_of(void* context) { return *static_cast<DialogModel*>(context); }

MsText text_of(const std::u16string& text) { return MsText{text.data(), text.size()}; }

MsControlKind kind_of(ControlKind kind) {
  switch (kind) {
    case ControlKind::Static: return MS_CONTROL_STATIC;
    case ControlKind::PushButton: return MS_CONTROL_PUSHBUTTON;
    case ControlKind::CheckBox: return MS_CONTROL_CHECKBOX;
    case ControlKind::Edit: return MS_CONTROL_EDIT;
    case ControlKind::ComboBox: return MS_CONTROL_COMBOBOX;
    case ControlKind::UpDown: return MS_CONTROL_UPDOWN;
  }
  return MS_CONTROL_STATIC;
}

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
  out->ended = model.ended() ? 1 : 0;
}

void control_view(void* context, std::int32_t index, MsControlView* out) {
  const DialogModel& model = model_of(context);
  *out = MsControlView{};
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
  if (c.is_field()) {
    out->sel_start = c.anchor;
    out->sel_end = c.caret;
    out->scroll = c.scroll;
  }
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
  if (!valid(model, index)) return;
  const Control& c = model.control(index);
  if (item < 0 || static_cast<std::size_t>(item) >= c.items.size()) return;
  *out = text_of(c.items[static_cast<std::size_t>(item)]);
}

void key(void* context, std::uint32_t vk, std::uint32_t modifiers, std::int32_t down) {
  model_of(context).key(vk, modifiers, down != 0);
}

void character(void* context, char16_t unit) { model_of(context).character(unit); }

void click(void* context, std::int32_t index, std::int32_t part, std::int32_t value) {
  if (part < MS_PART_BODY || part > MS_PART_OUTSIDE) return;
  model_of(context).click(index, static_cast<ClickPart>(part), value);
}

void close(void* context) { model_of(context).close(); }

void painted(void*) {
  if (g_first_paint != nullptr) g_first_paint();
}

}  // namespace

MsDialogHost dialog_host(DialogModel& model) {
  return MsDialogHost{&model,    dialog_view, control_view, item_view, key,
                      character, click,       close,        painted};
}

void set_first_paint_observer(void (*observer)()) { g_first_paint = observer; }

}  // namespace platform::ui
