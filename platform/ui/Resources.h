// The modules' resource tables, as MsRegisterResourceTable made them known.
#pragma once
#include "msres.h"

namespace platform::ui {

// Dialog template id of hModule's resources. Null with the last error set: ERROR_INVALID_HANDLE
// for a null module, ERROR_RESOURCE_DATA_NOT_FOUND when the module has no resources,
// ERROR_RESOURCE_NAME_NOT_FOUND when it has no such template, ERROR_CANNOT_FIND_WND_CLASS when a
// control names a window class the framework does not have.
const MS_RESDIALOG* find_dialog(HMODULE hModule, UINT id);

// Icon group id of hModule's resources, or null with the last error set as above.
const MS_RESICON* find_icon(HMODULE hModule, UINT id);

}  // namespace platform::ui
