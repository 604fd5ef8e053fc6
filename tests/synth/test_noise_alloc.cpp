// The render loop runs on the audio thread and must not allocate. This file
// replaces the global operator new and delete of the test binary with
// counting versions (only one file of the binary may do so); counting is
// switched on per thread, so other threads are not disturbed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "test_filter_support.h"

namespace {

thread_local bool Counting = false;
thread_local long Allocations = 0;

void* CountedAlloc(std::size_t Size) {
  if (Counting)
    ++Allocations;
  if (void* P = std::malloc(Size ? Size : 1))
    return P;
  throw std::bad_alloc();
}

// Allocations made on this thread while it is alive.
class AllocationCounter {
public:
  AllocationCounter() {
    Allocations = 0;
    Counting = true;
  }
  ~AllocationCounter() { Counting = false; }
  long Count() const { return Allocations; }
};

} // namespace

void* operator new(std::size_t Size) {
  return CountedAlloc(Size);
}
void* operator new[](std::size_t Size) {
  return CountedAlloc(Size);
}
void operator delete(void* P) noexcept {
  std::free(P);
}
void operator delete[](void* P) noexcept {
  std::free(P);
}
void operator delete(void* P, std::size_t) noexcept {
  std::free(P);
}
void operator delete[](void* P, std::size_t) noexcept {
  std::free(P);
}

namespace quellora {

using namespace synthtest;

TEST(NoiseAllocation, CounterSeesAnAllocation) {
  AllocationCounter Counter;
  auto* P = new std::vector<int>(10);
  delete P;
  EXPECT_EQ(Counter.Count(), 2);
}

TEST(NoiseAllocation, RenderingAndSeekingAllocateNothing) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.0);
  std::vector<std::int16_t> Buffer(16384);
  AllocationCounter Counter;
  for (const int Count : {FreshRender, FreshRender, 3000, -128, 0, 8192, FreshRender}) {
    RenderNoise(S.Chains, Buffer.data(), Count, 16384);
    SeekChains(S.Chains, 0.4321);
  }
  EXPECT_EQ(Counter.Count(), 0);
}

} // namespace quellora
