// The local heap: zero-fill, the failure hook, and freeing what is not ours.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/Memory.h"
#include "windows.h"

namespace {

// Each test must end with as many live blocks as it began with. The count is compared with its
// starting value and not with zero, so blocks held elsewhere in the process do not matter.
class LocalHeap : public ::testing::Test {
 protected:
  void SetUp() override { m_live_before = platform::core::live_blocks(); }
  void TearDown() override {
    // Switches the hook off even when a test stopped early, so its planned failures do not hit the
    // next test.
    platform::core::fail_allocations(0);
    EXPECT_EQ(platform::core::live_blocks(), m_live_before) << "a test leaked a block";
  }
  int m_live_before = 0;
};

TEST_F(LocalHeap, ZeroInitFillsWithZeros) {
  // Dirty a block first so that a reused one would show stale bytes.
  constexpr SIZE_T kSize = 8192;
  void* dirty = LocalAlloc(LMEM_FIXED, kSize);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xAB, kSize);
  ASSERT_EQ(LocalFree(dirty), nullptr);

  auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, kSize));
  ASSERT_NE(block, nullptr);
  // Checks each byte, since zeroing only part of the block would leave 0xAB from the earlier use.
  for (SIZE_T i = 0; i < kSize; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  EXPECT_EQ(LocalFree(block), nullptr);
}

TEST_F(LocalHeap, LiveBlocksCountsWhatIsNotFreed) {
  void* a = LocalAlloc(LPTR, 16);
  void* b = LocalAlloc(LMEM_FIXED, 0);  // an empty block is still a block of its own
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(platform::core::live_blocks(), m_live_before + 2);
  EXPECT_EQ(LocalFree(a), nullptr);
  EXPECT_EQ(platform::core::live_blocks(), m_live_before + 1);
  EXPECT_EQ(LocalFree(b), nullptr);
}

TEST_F(LocalHeap, FailHookFailsTheChosenAllocations) {
  // Lets one allocation through and fails the next two; the fourth shows that the hook runs out by
  // itself.
  platform::core::fail_allocations(2, 1);
  void* first = LocalAlloc(LPTR, 32);
  // Cleared after the first allocation, so the error read below belongs to the second.
  SetLastError(ERROR_SUCCESS);
  void* second = LocalAlloc(LPTR, 32);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  void* third = LocalAlloc(LPTR, 32);
  void* fourth = LocalAlloc(LPTR, 32);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  EXPECT_EQ(LocalFree(first), nullptr);
  EXPECT_EQ(LocalFree(fourth), nullptr);
}

TEST_F(LocalHeap, RefusesWhatCannotBeGiven) {
  SetLastError(ERROR_SUCCESS);
  // The largest SIZE_T, a size that no heap can supply.
  EXPECT_EQ(LocalAlloc(LPTR, static_cast<SIZE_T>(-1)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LocalAlloc(0x0002, 16), nullptr);  // a movable block: this heap has none
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// LocalFree returns null on success and the pointer it was given on failure, so each expected
// value tells which happened.
TEST_F(LocalHeap, FreeingWhatIsNotOursHandsItBack) {
  int on_stack = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LocalFree(&on_stack), &on_stack);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  void* block = LocalAlloc(LPTR, 8);
  ASSERT_NE(block, nullptr);
  // An address inside a block is not the block: it is refused, and the block stays live for the
  // next line to free.
  EXPECT_EQ(LocalFree(static_cast<char*>(block) + 1), static_cast<char*>(block) + 1);
  EXPECT_EQ(LocalFree(block), nullptr);
  SetLastError(ERROR_SUCCESS);
  // Nothing is allocated in between, as a new block could receive the same address and make this
  // free succeed.
  EXPECT_EQ(LocalFree(block), block);  // the second free of the same block
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
