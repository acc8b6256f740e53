// Test hook for `new (std::nothrow)`, which list nodes come from: chosen allocations fail, as
// platform::core::fail_allocations makes LocalAlloc fail.
#pragma once

namespace morrowset::test {

// The next `count` nothrow allocations in this test program return null, after `skip` that
// succeed; a count of 0 ends the failures.
void fail_nothrow_allocations(int count, int skip = 0);

}  // namespace morrowset::test
