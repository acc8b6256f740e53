// A small dialog for the control model's tests, and a harness that records what it notifies.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "platform/ui/ControlModel.h"

namespace morrowset::test {

// The dialog's control IDs.
inline constexpr int kCombo = 10;
inline constexpr int kCheck = 11;
inline constexpr int kButton = 12;
inline constexpr int kHour = 13;
inline constexpr int kHourSpin = 14;
inline constexpr int kMinute = 15;
inline constexpr int kMinuteSpin = 16;
inline constexpr int kDisabled = 17;
inline constexpr int kHidden = 18;
inline constexpr int kLoneSpin = 19;
inline constexpr int kLabel = 65535;

inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
inline constexpr DWORD kNumberEdit = kChild | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
inline constexpr DWORD kSpin = kChild | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ARROWKEYS;

// Template order is the tab order: combo, check, (label), hour, minute, button; the disabled and
// the hidden box and the up-downs are never tab stops.
inline const MS_RESDIALOGITEM kItems[] = {
    {kCombo, u"COMBOBOX", u"", 7, 17, 147, 61, kChild | CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP},
    {kCheck, u"BUTTON", u"Check", 109, 7, 45, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP},
    {kLabel, u"STATIC", u"Label:", 7, 30, 33, 8, kChild | SS_LEFT | WS_GROUP},
    {kHour, u"EDIT", u"", 7, 38, 21, 12, kNumberEdit},
    {kHourSpin, UPDOWN_CLASSW, u"", 13, 38, 11, 12, kSpin | UDS_WRAP | UDS_ALIGNRIGHT},
    {kMinute, u"EDIT", u"", 28, 38, 21, 12, kNumberEdit},
    {kMinuteSpin, UPDOWN_CLASSW, u"", 32, 38, 11, 12, kSpin | UDS_ALIGNLEFT},
    {kDisabled, u"BUTTON", u"Off", 7, 53, 40, 10,
     kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_DISABLED},
    {kHidden, u"BUTTON", u"Hidden", 50, 53, 40, 10, WS_CHILD | BS_AUTOCHECKBOX | WS_TABSTOP},
    {kButton, u"BUTTON", u"Apply", 111, 66, 43, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    // After a push button: no edit to take as buddy.
    {kLoneSpin, UPDOWN_CLASSW, u"", 140, 66, 11, 12, kSpin},
};

inline const MS_RESDIALOG kDialog = {200,
                                     WS_POPUP | WS_CAPTION | DS_SETFONT,
                                     0,
                                     0,
                                     161,
                                     86,
                                     u"Test",
                                     u"MS Shell Dlg",
                                     8,
                                     kItems,
                                     static_cast<WORD>(sizeof kItems / sizeof kItems[0])};

struct Notice {
  int id;
  int code;
  bool operator==(const Notice&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Notice& n) {
  return out << "{" << n.id << ", " << n.code << "}";
}

// The dialog above as a model, with helpers that act as the program or as the user.
class ModelHarness {
 public:
  ModelHarness() : m_model(kDialog) {
    m_model.set_command_sink([this](WPARAM wParam, LPARAM) {
      m_notices.push_back({LOWORD(wParam), HIWORD(wParam)});
    });
  }

  int Index(int id) const { return m_model.find(id); }
  const platform::ui::Control& C(int id) const { return m_model.control(Index(id)); }
  LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return m_model.send(Index(id), message, wParam, lParam);
  }
  LRESULT SendText(int id, UINT message, WPARAM wParam, const char16_t* text) {
    return Send(id, message, wParam, reinterpret_cast<LPARAM>(text));
  }
  void Items(std::initializer_list<const char16_t*> items) {
    for (const char16_t* item : items) SendText(kCombo, CB_ADDSTRING, 0, item);
  }
  void Press(UINT vk, UINT modifiers = 0) {
    m_model.key(vk, modifiers, true);
    m_model.key(vk, modifiers, false);
  }
  void Type(std::u16string_view text) {
    for (const char16_t unit : text) m_model.character(unit);
  }
  // Focus by a click at the end of a field, or on a button's body.
  void Focus(int id) {
    if (C(id).is_field()) {
      m_model.click(Index(id), platform::ui::ClickPart::Body, -1);
    } else {
      m_model.focus_first();
      while (m_model.focus() != Index(id)) Press(VK_TAB);
    }
    m_notices.clear();
  }
  std::u16string Text(int id) const { return C(id).text; }

  platform::ui::DialogModel m_model;
  std::vector<Notice> m_notices;
};

}  // namespace morrowset::test
