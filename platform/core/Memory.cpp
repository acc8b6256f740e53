// The local heap: LocalAlloc and LocalFree over the C heap, with a registry of live blocks.
#include "platform/core/Memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/core/Error.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// No device heap holds this much; refusing it up front keeps a wild size from reaching malloc.
constexpr SIZE_T kLargestBlock = SIZE_T{1} << 30;

struct Heap {
  std::mutex mutex;
  std::unordered_set<void*> live;
  int fail_count = 0;
  int skip_count = 0;
};

Heap& heap() {
  static Heap h;
  return h;
}

// Whether the test hook says this allocation fails; counts it either way.
bool injected_failure(Heap& h) {
  if (h.skip_count > 0) {
    --h.skip_count;
    return false;
  }
  if (h.fail_count > 0) {
    --h.fail_count;
    return true;
  }
  return false;
}

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  if ((uFlags & ~LMEM_ZEROINIT) != 0) {
    platform::fail(ERROR_INVALID_PARAMETER, "LocalAlloc: unknown flags " + std::to_string(uFlags));
    return nullptr;
  }
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  if (injected_failure(h) || uBytes > kLargestBlock) {
    platform::fail(ERROR_NOT_ENOUGH_MEMORY,
                   "LocalAlloc: no block of " + std::to_string(uBytes) + " bytes");
    return nullptr;
  }
  // A zero-byte request still gets a block of its own, so it can be told apart and freed.
  const SIZE_T size = uBytes == 0 ? 1 : uBytes;
  void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
  if (!block) {
    platform::fail(ERROR_NOT_ENOUGH_MEMORY,
                   "LocalAlloc: no block of " + std::to_string(uBytes) + " bytes");
    return nullptr;
  }
  h.live.insert(block);
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  if (!hMem) return nullptr;
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  if (h.live.erase(hMem) == 0) {
    platform::fail(ERROR_INVALID_HANDLE, "LocalFree: not a block of the local heap");
    return hMem;
  }
  std::free(hMem);
  return nullptr;
}

namespace platform::core {

void fail_allocations(int count, int skip) {
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  h.fail_count = count;
  h.skip_count = skip;
}

int live_blocks() {
  Heap& h = heap();
  std::lock_guard lock(h.mutex);
  return static_cast<int>(h.live.size());
}

}  // namespace platform::core
