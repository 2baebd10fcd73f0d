// Linked into every binary that counts allocations: the counter itself must see them there,
// or that binary's "allocates nothing" tests would pass vacuously.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/counting_allocator.h"

namespace {

TEST(CountingAllocator, CounterSeesAllocations) {
  // Kept in a static atomic, so the compiler cannot drop the new/delete pair.
  static std::atomic<std::vector<int>*> kept{nullptr};
  const long before = AllocationCount();
  kept.store(new std::vector<int>(10));
  const long after = AllocationCount();
  delete kept.exchange(nullptr);
  EXPECT_GE(after - before, 2);
}

}  // namespace
