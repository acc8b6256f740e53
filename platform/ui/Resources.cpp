// The registry of resource tables, one for each module.
#include "platform/ui/Resources.h"

#include <map>
#include <string>

#include "platform/core/Error.h"
#include "platform/ui/ControlModel.h"
#include "winerror.h"

namespace platform::ui {

namespace {

// Function-local, so that tables registered during static initialisation find it ready.
std::map<HMODULE, const MS_RESOURCETABLE*>& tables() {
  // Holds pointers, not copies, so a registered table must stay alive for as long as lookups can
  // reach it.
  static std::map<HMODULE, const MS_RESOURCETABLE*> registered;
  return registered;
}

const MS_RESOURCETABLE* table_of(HMODULE hModule) {
  if (hModule == nullptr) {
    platform::fail(ERROR_INVALID_HANDLE, "no resource handle to load resources through");
    return nullptr;
  }
  const auto found = tables().find(hModule);
  if (found == tables().end()) {
    platform::fail(ERROR_RESOURCE_DATA_NOT_FOUND, "the module has no resources");
    return nullptr;
  }
  return found->second;
}

}  // namespace

const MS_RESDIALOG* find_dialog(HMODULE hModule, UINT id) {
  // table_of has already set the last error, so a null is simply passed on.
  const MS_RESOURCETABLE* table = table_of(hModule);
  if (table == nullptr) return nullptr;
  for (WORD i = 0; i < table->dialogCount; ++i) {
    const MS_RESDIALOG& dialog = table->dialogs[i];
    // The first template with the ID wins; a later duplicate is not reached.
    if (dialog.id != id) continue;
    // Checks the classes before handing the template out, so one unknown control fails the whole
    // dialog. Otherwise DialogModel would quietly turn that control into a static one.
    for (WORD k = 0; k < dialog.itemCount; ++k) {
      if (!control_kind(dialog.items[k]).has_value()) {
        // The number is the control's position counted from 0, not its ID: the third control is
        // reported as control 2.
        platform::fail(ERROR_CANNOT_FIND_WND_CLASS, "dialog " + std::to_string(id) + ", control " +
                                                        std::to_string(k) +
                                                        ": no such window class");
        return nullptr;
      }
    }
    // Points into the registered table, so the caller must not free it.
    return &dialog;
  }
  platform::fail(ERROR_RESOURCE_NAME_NOT_FOUND, "no dialog template " + std::to_string(id));
  return nullptr;
}

const MS_RESICON* find_icon(HMODULE hModule, UINT id) {
  const MS_RESOURCETABLE* table = table_of(hModule);
  if (table == nullptr) return nullptr;
  for (WORD i = 0; i < table->iconCount; ++i) {
    if (table->icons[i].id == id) return &table->icons[i];
  }
  platform::fail(ERROR_RESOURCE_NAME_NOT_FOUND, "no icon group " + std::to_string(id));
  return nullptr;
}

}  // namespace platform::ui

BOOL MsRegisterResourceTable(HMODULE hModule, const MS_RESOURCETABLE* table) {
  if (hModule == nullptr || table == nullptr) {
    platform::fail(ERROR_INVALID_PARAMETER, "a resource table needs a module and a table");
    return FALSE;
  }
  // emplace leaves an existing entry alone, so a second registration for the same module fails and
  // the first table stays in force.
  if (!platform::ui::tables().emplace(hModule, table).second) {
    platform::fail(ERROR_ALREADY_EXISTS, "the module has a resource table already");
    return FALSE;
  }
  return TRUE;
}
