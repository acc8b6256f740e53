// CDialog: the modal loop over the control model, with a renderer module drawing it.
#include <memory>
#include <string>

#include "afxwin.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlModel.h"
#include "platform/ui/DialogHost.h"
#include "platform/ui/Resources.h"
#include "platform/ui/ScreenRenderer.h"
#include "platform/ui/Windows.h"
#include "winerror.h"

// Runs a dialog template as a blocking call. DoModal builds a control model from the template,
// ties this window to it and lends it to the renderer, whose input comes back through the command
// sink to OnCommand. OnOK and OnCancel finish by way of EndDialog, and DoModal then reads the
// result from the model. The model lives just as long as that call, so m_hWnd is set and cleared
// around it.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
  const MS_RESDIALOG* dialog = platform::ui::find_dialog(AfxGetResourceHandle(), m_nIDTemplate);
  if (dialog == nullptr) return -1;
  std::string why;
  // Clears any older error, so that the check below sees just what the loader set.
  SetLastError(ERROR_SUCCESS);
  const MsRendererModule* screen = platform::ui::screen_renderer(&why);
  if (screen == nullptr) {
    // The loader has said why; a loader that did not still fails the call.
    if (GetLastError() == ERROR_SUCCESS) {
      platform::fail(ERROR_NOT_SUPPORTED, why.empty() ? "no screen to show the dialog on" : why);
    }
    return -1;
  }

  auto model = std::make_unique<platform::ui::DialogModel>(*dialog);
  model->set_notice(platform::core::to_device(platform::ui::screen_notice()));
  m_hWnd = model->handle();
  platform::ui::attach_windows(*model, *this);
  model->set_command_sink(
      [this](WPARAM wParam, LPARAM lParam) { (void)OnCommand(wParam, lParam); });
  // Handle, windows and sink are in place by now, so an override can already use its controls.
  // FALSE means that it has placed the focus itself.
  if (OnInitDialog()) model->focus_first();
  // EndDialog during OnInitDialog ends it before it is shown.
  if (!model->ended()) {
    const MsDialogHost host = platform::ui::dialog_host(*model);
    (void)screen->run_dialog(&host);
    if (!model->ended()) {
      platform::fail(ERROR_NOT_SUPPORTED,
                     std::string("the ") + screen->name + " renderer could not show the dialog");
    }
  }
  const INT_PTR result = model->ended() ? model->result() : -1;
  // The model is destroyed on return, so the windows must let go of it first.
  platform::ui::detach_windows(*model);
  m_hWnd = nullptr;
  return result;
}

void CDialog::EndDialog(int nResult) { (void)::EndDialog(m_hWnd, nResult); }

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
