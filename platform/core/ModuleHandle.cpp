// GetModuleHandleW: the running executable is the one module.
#include "platform/core/Error.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// Its address is the executable's handle: unique in the process and never null.
const char g_executable_module = 0;

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName != nullptr) {
    platform::fail(ERROR_MOD_NOT_FOUND, "only the running executable is a loaded module");
    return nullptr;
  }
  // HMODULE is an opaque handle type; nothing ever reads through it.
  return reinterpret_cast<HMODULE>(const_cast<char*>(&g_executable_module));
}
