// The editor on a fresh device with a standing clock (Monday 07:30 in Europe/Berlin, a year
// ahead: see StoreTest), shown on a scripted screen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "editor/MainDlg.h"
#include "res/resource.h"
#include "tests/platform/ui/double/ScriptedScreen.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Entries.h"

namespace morrowset::test {

class EditorTest : public StoreTest {
 protected:
  EditorTest() { AfxSetResourceHandle(GetModuleHandleW(nullptr)); }
  ~EditorTest() override { AfxSetResourceHandle(nullptr); }

  static std::u16string Arguments(BYTE days, BYTE flags, BYTE hour, BYTE minute,
                                  const std::u16string& command) {
    return argument_string(make_entry(days, flags, hour, minute, command));
  }
  // Stores an entry as a notification of this program, a day ahead.
  void Store(BYTE days, BYTE flags, BYTE hour, BYTE minute, const std::u16string& command) {
    Add(OwnPath(), Arguments(days, flags, hour, minute, command), OnDay(1, hour, minute));
  }
  // The argument strings of this program's notifications, in handle order.
  std::vector<std::u16string> StoredArguments() {
    std::vector<std::u16string> all;
    for (const Stored& s : All()) {
      if (s.application == OwnPath()) all.push_back(s.arguments);
    }
    return all;
  }
  // The list's commands from the head on.
  static std::vector<std::u16string> Commands(const CScheduleNode* head) {
    std::vector<std::u16string> all;
    for (; head != nullptr; head = head->m_next) all.emplace_back(head->m_command);
    return all;
  }
  static bool Checked(DialogDriver& d, int id) { return d.view(id).checked != 0; }
  // Moves the focus with Tab until control id has it.
  static void TabTo(DialogDriver& d, int id) {
    for (int i = 0; i < 30 && d.focused_id() != id; ++i) d.press(VK_TAB);
    ASSERT_EQ(d.focused_id(), id);
  }
};

}  // namespace morrowset::test
