// The fake dialog model.
#include "tests/platform/ui/qt/FakeHost.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace morrowset::test {
namespace {

// Models a six-control dialog in plain data and exposes it through the function pointers of an
// MsDialogHost. The constructor builds the controls and installs the callbacks, which find their
// FakeHost through the context pointer. A window reads the model through dialog, control and item;
// its input is first logged in events and then handed to on_key, on_character or on_click, which
// change the model for the next read. The first painted call queues the test's script on the Qt
// event loop, and the dialog is ended after it.
FakeControl make(MsControlKind kind, int id, int x, int y, int cx, int cy, std::u16string text,
                 std::uint32_t style = 0) {
  FakeControl control;
  control.view.kind = kind;
  control.view.id = id;
  control.view.x = x;
  control.view.y = y;
  control.view.cx = cx;
  control.view.cy = cy;
  control.view.style = style;
  control.view.visible = 1;
  control.view.enabled = 1;
  control.view.cur_sel = -1;
  control.view.list_hot = -1;
  control.view.buddy = -1;
  control.text = std::move(text);
  return control;
}

FakeHost& self(void* context) { return *static_cast<FakeHost*>(context); }

// Points into the string without copying, so the result holds until that string is changed or
// destroyed.
MsText text_of(const std::u16string& text) { return MsText{text.data(), text.size()}; }

}  // namespace

// The controls are pushed in the order of the index constants, since the code below and the
// handlers reach them as controls[kCombo], controls[kEdit] and so on. The context is this object's
// own address, so the FakeHost has to stay where it was built while a window uses its host.
FakeHost::FakeHost() {
  controls.push_back(make(MsControlKind::ComboBox, 1002, 7, 17, 147, 61, u""));
  controls[kCombo].items = {u"first", u"second", u"Add New..."};
  controls.push_back(make(MsControlKind::CheckBox, 1013, 109, 7, 45, 10, u"Enabled"));
  controls.push_back(make(MsControlKind::Edit, 1011, 7, 38, 21, 12, u"0", MS_WS_BORDER));
  controls.push_back(make(MsControlKind::UpDown, 1021, 17, 38, 11, 12, u""));
  // A buddy is given as a control index, not as a control ID.
  controls[kSpin].view.buddy = kEdit;
  controls.push_back(make(MsControlKind::PushButton, 1003, 111, 66, 43, 12, u"Apply"));
  controls.push_back(make(MsControlKind::Static, MS_ID_STATIC, 7, 30, 33, 8, u"At Time:"));
  controls[kCombo].view.focused = 1;

  m_host.context = this;
  m_host.dialog = [](void* c, MsDialogView* out) {
    // Static, because the view handed out only points at the characters.
    static const std::u16string font = u"MS Shell Dlg";
    FakeHost& h = self(c);
    *out = MsDialogView{text_of(h.caption),
                        text_of(font),
                        8,
                        0,
                        0,
                        161,
                        86,
                        static_cast<std::int32_t>(h.controls.size()),
                        h.ended ? 1 : 0,
                        MsText{u"", 0}};
  };
  m_host.control = [](void* c, std::int32_t index, MsControlView* out) {
    FakeControl& control = self(c).controls.at(index);
    // Text and item count are copied into the view on each read, so the handlers need to change
    // only text and items.
    control.view.text = text_of(control.text);
    control.view.item_count = static_cast<std::int32_t>(control.items.size());
    *out = control.view;
  };
  m_host.item = [](void* c, std::int32_t index, std::int32_t item, MsText* out) {
    *out = text_of(self(c).controls.at(index).items.at(item));
  };
  m_host.key = [](void* c, std::uint32_t vk, std::uint32_t modifiers, std::int32_t down) {
    self(c).events.push_back("key " + std::to_string(vk) + " " + std::to_string(modifiers) + " " +
                             std::to_string(down));
    self(c).on_key(vk, modifiers, down != 0);
  };
  m_host.character = [](void* c, char16_t unit) {
    self(c).events.push_back("char " + std::to_string(unit));
    self(c).on_character(unit);
  };
  m_host.click = [](void* c, std::int32_t index, MsClickPart part, std::int32_t value) {
    self(c).events.push_back("click " + std::to_string(index) + " " +
                             std::to_string(static_cast<std::int32_t>(part)) + " " +
                             std::to_string(value));
    self(c).on_click(index, part, value);
  };
  m_host.close = [](void* c) {
    self(c).events.push_back("close");
    self(c).end();
  };
  m_host.painted = [](void* c) {
    FakeHost& h = self(c);
    h.events.push_back("painted");
    // Later frames are counted and logged but do not start the script again.
    if (++h.painted > 1) return;
    // From the event loop, not from inside the host's call: input is refused while the host runs.
    QTimer::singleShot(0, [&h] {
      QWidget* shown = window();
      if (h.script && shown != nullptr) h.script(shown);
      if (!h.ended && shown != nullptr) {
        h.end();
        QTest::keyClick(shown, Qt::Key_Shift);  // any input: the window then sees the end
      }
    });
  };
}

QWidget* FakeHost::window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Fake dialog")) return w;
  }
  return nullptr;
}

// Keeps the focused flags, which the window reads, in step with focus, which the handlers use;
// changing one alone would send input to a control not shown as focused.
void FakeHost::set_focus(int index) {
  for (FakeControl& control : controls) control.view.focused = 0;
  controls[index].view.focused = 1;
  focus = index;
}

void FakeHost::end() { ended = true; }

void FakeHost::step_spin(int delta) {
  FakeControl& edit = controls[kEdit];
  // The edit has to hold a number here, as std::stoi throws on text such as an empty string.
  // Values run from 0 to 23 and wrap: 23 stepped by 1 gives 24 and becomes 0, and 0 stepped by -1
  // becomes 23.
  int value = std::stoi(std::string(edit.text.begin(), edit.text.end())) + delta;
  if (value > 23) value = 0;
  if (value < 0) value = 23;
  const std::string digits = std::to_string(value);
  edit.text.assign(digits.begin(), digits.end());
  edit.view.sel_start = edit.view.sel_end = static_cast<std::int32_t>(edit.text.size());
}

void FakeHost::on_key(std::uint32_t vk, std::uint32_t modifiers, bool down) {
  if (vk == 0x1B && down) end();
  if (vk == 0x09 && down) {
    const auto at = std::find(tab_order.begin(), tab_order.end(), focus);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(tab_order.size());
    std::ptrdiff_t i = at == tab_order.end() ? 0 : at - tab_order.begin();
    // Adding n before subtracting keeps the remainder from going negative. With the default order
    // of combo, button, edit, check box, Tab from the combo gives (0 + 1) % 4 = 1, the button, and
    // Shift+Tab gives (0 + 4 - 1) % 4 = 3, the check box. A focus outside the order counts as
    // position 0.
    i = (modifiers & MS_MOD_SHIFT) != 0 ? (i + n - 1) % n : (i + 1) % n;
    set_focus(tab_order[static_cast<std::size_t>(i)]);
  }
  // The press only shows the box as pushed; the check changes on the release.
  if (vk == 0x20 && focus == kCheck) {
    controls[kCheck].view.pressed = down ? 1 : 0;
    if (!down) controls[kCheck].view.checked ^= 1;
  }
  if ((vk == 0x26 || vk == 0x28) && down && focus == kEdit) step_spin(vk == 0x26 ? 1 : -1);
}

void FakeHost::on_character(char16_t unit) {
  FakeControl& field = controls[focus];
  if (!accept_text ||
      (field.view.kind != MsControlKind::Edit && field.view.kind != MsControlKind::ComboBox)) {
    return;
  }
  const auto caret = static_cast<std::size_t>(field.view.sel_end);
  // Inserts at the end of the selection and replaces nothing: "0" with sel_end 0 becomes "70" when
  // 7 is typed, and the caret moves to 1. The minimum keeps the insertion inside the text.
  field.text.insert(std::min(caret, field.text.size()), 1, unit);
  field.view.sel_start = field.view.sel_end = static_cast<std::int32_t>(caret + 1);
  // Typed text no longer stands for a list item, so the selection is dropped.
  field.view.cur_sel = -1;
}

// The meaning of value depends on the part: an item index for ListItem, a caret position for the
// combo's Body. Choosing item 1 puts "second" in the field, selects it from 0 to 6 and closes the
// list.
void FakeHost::on_click(int index, MsClickPart part, int value) {
  FakeControl& combo = controls[kCombo];
  if (part == MsClickPart::Outside) combo.view.dropped = 0;
  if (index == kCombo && part == MsClickPart::DropButton) combo.view.dropped ^= 1;
  if (index == kCombo && part == MsClickPart::ListItem) {
    combo.view.cur_sel = value;
    combo.text = combo.items.at(static_cast<std::size_t>(value));
    combo.view.dropped = 0;
    combo.view.sel_start = 0;
    combo.view.sel_end = static_cast<std::int32_t>(combo.text.size());
  }
  if (index == kCombo && part == MsClickPart::Body) {
    set_focus(kCombo);
    combo.view.sel_start = combo.view.sel_end = value;
  }
  if (index == kCheck && part == MsClickPart::Body) {
    set_focus(kCheck);
    controls[kCheck].view.checked ^= 1;
  }
  if (index == kSpin && (part == MsClickPart::Up || part == MsClickPart::Down)) {
    // The up-down never takes the focus itself; its buddy edit does.
    set_focus(kEdit);
    step_spin(part == MsClickPart::Up ? 1 : -1);
  }
}

}  // namespace morrowset::test
