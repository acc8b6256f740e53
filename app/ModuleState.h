// The module's current instance and resource handles, through which dialog templates are loaded.
// The program has no application object, so WinMain records its instance handle here.
#pragma once
#include "wintypes.h"

struct CModuleState {
  HINSTANCE m_hCurrentInstanceHandle;
  HINSTANCE m_hCurrentResourceHandle;
};

// The one record for the process; both handles are null until WinMain records them.
CModuleState& GetModuleState();

// Makes hInstance both the current instance handle and the resource handle.
void SetModuleInstance(HINSTANCE hInstance);
