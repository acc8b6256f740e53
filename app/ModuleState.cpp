// The process's module state.
#include "app/ModuleState.h"

// Keeps one function-local static, built on the first call; returning a reference lets the
// setter's writes reach later callers.
CModuleState& GetModuleState() {
  static CModuleState state = {nullptr, nullptr};
  return state;
}

void SetModuleInstance(HINSTANCE hInstance) {
  CModuleState& state = GetModuleState();
  state.m_hCurrentInstanceHandle = hInstance;
  state.m_hCurrentResourceHandle = hInstance;
}
