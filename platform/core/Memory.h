// Test hook for the local heap: make allocations fail so that every failure path can be shown.
#pragma once

namespace platform::core {

// The next `count` calls to LocalAlloc fail (after `skip` successful ones).
void fail_allocations(int count, int skip = 0);
// Live blocks handed out by LocalAlloc and not yet freed.
int live_blocks();

}  // namespace platform::core
