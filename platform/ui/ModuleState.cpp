// The process's module state: the instance and resource handles.
#include "afxwin.h"

AFX_MODULE_STATE* AfxGetModuleState() {
  static AFX_MODULE_STATE state = {nullptr, nullptr};
  return &state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

void AfxSetResourceHandle(HINSTANCE hInstResource) {
  AfxGetModuleState()->m_hCurrentResourceHandle = hInstResource;
}
