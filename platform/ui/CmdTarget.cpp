// Run-time class information and message-map dispatch.
#include "afxwin.h"

// Follows the base links and compares descriptor addresses, not names. A class counts as derived
// from itself, and a null argument gives FALSE because the loop ends before null is compared.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* c = this; c != nullptr; c = c->m_pBaseClass) {
    if (c == pBaseClass) return TRUE;
  }
  return FALSE;
}

const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

const CRuntimeClass CCmdTarget::classCCmdTarget = {
    "CCmdTarget", static_cast<int>(sizeof(CCmdTarget)), &CObject::classCObject};

const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The row with a null pfn ends the table: OnCmdMsg stops there, so every map needs one. The null
  // base getter in the map below likewise ends the walk up the classes.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
  // The derived class's rows come first, so its handler overrides a base class's for the same
  // command.
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      // The ID range includes both ends, and the first matching row wins: its handler runs and no
      // later row or base map is tried.
      if (entry->nMessage == WM_COMMAND && entry->nCode == static_cast<UINT>(nCode) &&
          nID >= entry->nID && nID <= entry->nLastID) {
        (this->*entry->pfn)();
        return TRUE;
      }
    }
  }
  return FALSE;
}
