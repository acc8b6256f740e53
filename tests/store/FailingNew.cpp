// The store tests' replacement of the nothrow operator new, with its failure hook.
#include "tests/store/FailingNew.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace morrowset::test {
namespace {

std::atomic<int> g_skip{0};
std::atomic<int> g_fail{0};

bool FailsNow() {
  if (g_fail.load() <= 0) return false;
  if (g_skip.load() > 0) {
    --g_skip;
    return false;
  }
  --g_fail;
  return true;
}

}  // namespace

void fail_nothrow_allocations(int count, int skip) {
  g_fail = 0;
  g_skip = skip;
  g_fail = count;
}

}  // namespace morrowset::test

// The block comes from the ordinary operator new, so the ordinary delete (and a sanitizer's
// bookkeeping of the pair) still matches it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (morrowset::test::FailsNow()) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
