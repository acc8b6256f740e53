// The handles CreateProcessW gives for a started program: WaitForSingleObject on either
// returns once the program has ended (it is then reaped), CloseHandle releases them.
#pragma once
#include "platform/system/DeviceSpawn.h"
#include "wintypes.h"

namespace platform::system {

struct ProcessHandles {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;  // the program's only thread: its wait mirrors the process's
};

// Takes ownership of child's pidfd. Both handles share it; it is closed with the last of them.
ProcessHandles make_handles(Child child);

}  // namespace platform::system
