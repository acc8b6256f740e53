// CDialog on a scripted screen: DoModal's results and failures, templates found through the
// resource handle, message maps chained to the base class, run-time class names, and the window
// calls of a running dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "afxwin.h"
#include "tests/platform/ui/ModelFixture.h"
#include "tests/platform/ui/double/ScriptedScreen.h"

namespace morrowset::test {
namespace {

// Templates the framework refuses: a control of a window class it does not have, or of none.
const MS_RESDIALOGITEM kUnknownClassItems[] = {
    {kButton, u"BUTTON", u"Apply", 111, 66, 43, 12, kChild | BS_PUSHBUTTON | WS_TABSTOP},
    {kCheck, u"SCROLLBAR", u"", 7, 7, 45, 10, kChild},
};
const MS_RESDIALOGITEM kNoClassItems[] = {{kCheck, nullptr, u"", 7, 7, 45, 10, kChild}};
// The last number of each entry counts its controls and has to match the array before it: 2 for
// the unknown classes, 1 for the missing one.
const MS_RESDIALOG kDialogs[] = {
    kDialog,
    {201, WS_POPUP | WS_CAPTION, 0, 0, 161, 86, u"Unknown", u"MS Shell Dlg", 8, kUnknownClassItems,
     2},
    {202, WS_POPUP | WS_CAPTION, 0, 0, 161, 86, u"None", u"MS Shell Dlg", 8, kNoClassItems, 1},
};
// The 3 is the number of templates in kDialogs; a template added there needs it raised as well.
const MS_RESOURCETABLE kTable = {kDialogs, 3, nullptr, 0};
// A module handle of the test's own, so that these templates are found only through it.
const char g_module = 0;
// The address of g_module serves as the handle, which makes it unique within the process. The
// const_cast is there only because the handle type points to non-const data.
HMODULE TestModule() { return reinterpret_cast<HMODULE>(const_cast<char*>(&g_module)); }
// The initialiser registers the table during static initialisation, before a test body runs. The
// variable exists to make that call happen, hence maybe_unused.
[[maybe_unused]] const BOOL g_registered = MsRegisterResourceTable(TestModule(), &kTable);

// A dialog that counts what reaches it: its initialisation, clicks on kButton and selection
// changes in kCombo. It handles neither OK nor Cancel, so those have to travel up the message map
// to CDialog.
class CTestDlg : public CDialog {
  DECLARE_DYNAMIC(CTestDlg)

 public:
  explicit CTestDlg(UINT id = 200) : CDialog(id) {}
  int m_inits = 0;
  int m_clicks = 0;
  int m_selchanges = 0;
  // Set before DoModal to make OnInitDialog end the dialog with the result 7.
  bool m_endAtInit = false;

  BOOL OnInitDialog() override {
    ++m_inits;
    // The program's own messages notify nothing, so this selection calls no handler.
    SendDlgItemMessage(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
    SendDlgItemMessage(kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"two"));
    // Index 1 leaves "two" selected. Tests below count on this start: Up goes to "one", and the
    // field holds three characters.
    SendDlgItemMessage(kCombo, CB_SETCURSEL, 1, 0);
    if (m_endAtInit) EndDialog(7);
    // TRUE leaves the initial focus to the framework, which gives it to the first tab stop, the
    // combo.
    return TRUE;
  }
  void OnClicked() { ++m_clicks; }
  void OnSelchange() { ++m_selchanges; }

  DECLARE_MESSAGE_MAP()
};

// Supplies the run-time class record with the name "CTestDlg" and the link to CDialog that
// IsKindOf follows.
IMPLEMENT_DYNAMIC(CTestDlg, CDialog)

BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
ON_BN_CLICKED(kButton, OnClicked)
ON_CBN_SELCHANGE(kCombo, OnSelchange)
END_MESSAGE_MAP()

class DialogFramework : public ::testing::Test {
 protected:
  // The resource handle is global state. It is set for each test and cleared afterwards, so that
  // no test finds these templates by accident.
  DialogFramework() { AfxSetResourceHandle(TestModule()); }
  ~DialogFramework() override { AfxSetResourceHandle(nullptr); }
};

TEST_F(DialogFramework, DoModalFailsWithTheLastErrorWhenItCannotShowTheDialog) {
  struct Row {
    const char* label;
    HINSTANCE resources;
    UINT id;
    bool screen;
    DWORD error;
  } rows[] = {
      {"no template of that ID", TestModule(), 999, true, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a module without resources", reinterpret_cast<HINSTANCE>(std::uintptr_t{0x42}), 200, true,
       ERROR_RESOURCE_DATA_NOT_FOUND},
      {"no resource handle recorded", nullptr, 200, true, ERROR_INVALID_HANDLE},
      {"no screen", TestModule(), 200, false, ERROR_NOT_SUPPORTED},
      {"a control of a class the framework does not have", TestModule(), 201, true,
       ERROR_CANNOT_FIND_WND_CLASS},
      {"a control without a class", TestModule(), 202, true, ERROR_CANNOT_FIND_WND_CLASS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    AfxSetResourceHandle(row.resources);
    // Optional, so that a row can run with no screen at all; the others get one with no script,
    // which lives until the end of the iteration.
    std::optional<ScriptedScreen> screen;
    if (row.screen) screen.emplace(nullptr);
    CTestDlg dialog(row.id);
    // Cleared so that the error checked below must come from this DoModal and not from the row
    // before.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(GetLastError(), row.error);
    EXPECT_EQ(dialog.m_inits, 0) << "OnInitDialog runs only for a dialog that can be shown";
  }
}

// CTestDlg maps neither command, so each result shows that an unhandled command is passed on to
// the base class map, whose handlers end the dialog.
TEST_F(DialogFramework, TheBaseClassMapEndsTheDialogOnOkAndCancel) {
  struct Row {
    const char* label;
    void (*act)(DialogDriver&);
    INT_PTR result;
  } rows[] = {
      {"Enter", [](DialogDriver& d) { d.press(VK_RETURN); }, IDOK},
      {"Esc", [](DialogDriver& d) { d.press(VK_ESCAPE); }, IDCANCEL},
      {"closing the window", [](DialogDriver& d) { d.close(); }, IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The script runs while DoModal is showing the dialog, so the action reaches a live dialog and
    // DoModal returns what it led to.
    ScriptedScreen screen([&](DialogDriver& d) { row.act(d); });
    CTestDlg dialog;
    EXPECT_EQ(dialog.DoModal(), row.result);
    EXPECT_EQ(screen.shown(), 1);
  }
}

TEST_F(DialogFramework, UserActionsReachTheDerivedClassHandlersByCodeAndControl) {
  CTestDlg dialog;
  // The script holds the dialog by reference and reads its counters between steps, so the dialog
  // has to outlive the screen's run.
  ScriptedScreen screen([&](DialogDriver& d) {
    EXPECT_EQ(dialog.m_selchanges, 0) << "CB_SETCURSEL in OnInitDialog notified";
    EXPECT_EQ(d.focused_id(), kCombo) << "OnInitDialog returned TRUE: the first tab stop";
    // From "two" at index 1, Up selects "one" and Down selects "two" again, which makes the two
    // selection changes counted at the end.
    d.press(VK_UP);  // in the combo: the previous item, a user selection
    d.press(VK_DOWN);
    d.click(kButton);
    d.click(kCheck);  // BN_CLICKED from another control: no handler
    EXPECT_FALSE(d.ended());
  });
  // The script returns with the dialog still open, and the run then ends as cancelled.
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.m_clicks, 1);
  EXPECT_EQ(dialog.m_selchanges, 2);
}

TEST_F(DialogFramework, EndDialogDuringInitialisationEndsBeforeTheDialogIsShown) {
  // No script is needed: the dialog ends before the screen gets to show it, so the shown count
  // stays 0.
  ScriptedScreen screen(nullptr);
  CTestDlg dialog;
  dialog.m_endAtInit = true;
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_EQ(screen.shown(), 0);
}

TEST_F(DialogFramework, RunTimeClassReportsTheClassNameAndItsBases) {
  CTestDlg dialog;
  // Asked through the base type, so the answers have to come from the virtual GetRuntimeClass of
  // the object itself.
  const CObject& object = dialog;
  EXPECT_STREQ(object.GetRuntimeClass()->m_lpszClassName, "CTestDlg");
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CDialog)));
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CWnd)));
  // The relation runs from derived to base only: a plain CWnd is no CDialog.
  EXPECT_FALSE(CWnd().IsKindOf(RUNTIME_CLASS(CDialog)));
}

TEST_F(DialogFramework, WindowCallsWorkWhileTheDialogRunsAndFailAfterwards) {
  CTestDlg dialog;
  // Kept outside the script so that the handle can be tried again once the dialog is gone.
  HWND combo = nullptr;
  ScriptedScreen screen([&](DialogDriver& d) {
    CWnd* item = dialog.GetDlgItem(kCombo);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetDlgCtrlID(), kCombo);
    EXPECT_EQ(dialog.GetDlgItem(kCombo), item) << "one object for the control";
    combo = item->m_hWnd;
    item->SetWindowText(u"a longer text");
    // Room for four characters and the terminator: "a longer text" is cut to "a lo", while the
    // length call still reports all 13.
    WCHAR buffer[5];
    EXPECT_EQ(item->GetWindowText(buffer, 5), 4) << "cut to the buffer, terminated";
    EXPECT_EQ(std::u16string(buffer), u"a lo");
    EXPECT_EQ(item->GetWindowTextLength(), 13);
    EXPECT_EQ(d.text(kCombo), u"a longer text");
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
    dialog.SetWindowText(u"Renamed");
    WCHAR caption[16];
    EXPECT_EQ(dialog.GetWindowText(caption, 16), 7);
  });
  (void)dialog.DoModal();
  // A failed ASSERT inside the script leaves only the script, so this makes sure the handle was
  // recorded before it is used as a stale one.
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << "the control is gone with its dialog";
  EXPECT_EQ(CWnd::FromHandle(combo), nullptr);

  // The text calls on the gone control: nothing, the buffer left empty, and the same error.
  WCHAR buffer[8] = u"stale";
  struct Row {
    const char* label;
    std::function<LRESULT()> call;
  } rows[] = {
      {"SetWindowTextW", [&] { return LRESULT{SetWindowTextW(combo, u"late")}; }},
      {"GetWindowTextW", [&] { return LRESULT{GetWindowTextW(combo, buffer, 8)}; }},
      {"GetWindowTextLengthW", [&] { return LRESULT{GetWindowTextLengthW(combo)}; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Cleared for each row, so that each call has to set the error itself.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(row.call(), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  }
  // The buffer held "stale" before; GetWindowTextW must empty it even when it fails, or the caller
  // would read old text as the window's.
  EXPECT_EQ(buffer[0], u'\0');
}

// Catches: a view that disagrees with the model a renderer is meant to draw.
TEST_F(DialogFramework, TheHostDescribesTheDialogAsTheModelHoldsIt) {
  CTestDlg dialog;
  ScriptedScreen screen([&](DialogDriver& d) {
    const MsControlView spin = d.view(kHourSpin);
    EXPECT_EQ(spin.kind, MsControlKind::UpDown);
    EXPECT_EQ(spin.buddy, d.index(kHour));
    // The edit starts at 7 and is narrowed to 10, so its right edge is at 17.
    EXPECT_EQ(spin.x, 17) << "moved to its buddy's right edge";
    EXPECT_EQ(d.view(kHour).cx, 10);
    EXPECT_EQ(d.view(kLabel).kind, MsControlKind::Static);
    EXPECT_EQ(d.text(kLabel), u"Label:");
    const MsControlView combo = d.view(kCombo);
    EXPECT_EQ(combo.cur_sel, 1);
    EXPECT_EQ(combo.item_count, 2);
    EXPECT_EQ(combo.focused, 1);
    EXPECT_EQ(combo.sel_start, 0) << "focus selected the whole field";
    EXPECT_EQ(combo.sel_end, 3);
    d.press(VK_F4);
    EXPECT_EQ(d.view(kCombo).dropped, 1);
    // The open list highlights the selected item, 1, and Up then moves the highlight to 0.
    EXPECT_EQ(d.view(kCombo).list_hot, 1);
    d.press(VK_UP);
    EXPECT_EQ(d.view(kCombo).list_hot, 0);
    d.click(kCheck);
    EXPECT_EQ(d.view(kCheck).checked, 1);
    EXPECT_EQ(d.view(kCombo).dropped, 0) << "a click elsewhere closed the list";
    EXPECT_EQ(d.view(kHidden).visible, 0);
    EXPECT_EQ(d.view(kDisabled).enabled, 0);
    MsDialogView view{};
    d.dialog(&view);
    // The string is built from pointer and length, so the check does not depend on a terminator
    // after the caption.
    EXPECT_EQ(std::u16string(view.caption.units, view.caption.length), u"Test");
    EXPECT_EQ(view.cx, 161);
    EXPECT_EQ(view.ended, 0);
  });
  (void)dialog.DoModal();
}

}  // namespace
}  // namespace morrowset::test
