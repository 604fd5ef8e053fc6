// The render loop runs on the audio thread and the tap on the device's
// reader; neither may allocate or take a lock. This file replaces the global
// operator new and delete and pthread_mutex_lock of the test binary with
// counting versions (only one file of the binary may do so); counting is
// switched on per thread, so other threads are not disturbed.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "synth/SampleRing.h"
#include "synth/audio/WaveOut.h"
#include "test_filter_support.h"

namespace {

thread_local bool Counting = false;
thread_local long Allocations = 0;
thread_local long Locks = 0;

void* CountedAlloc(std::size_t Size) {
  if (Counting)
    ++Allocations;
  if (void* P = std::malloc(Size ? Size : 1))
    return P;
  throw std::bad_alloc();
}

// Allocations and locks taken on this thread while it is alive.
class AllocationCounter {
public:
  AllocationCounter() {
    Allocations = 0;
    Locks = 0;
    Counting = true;
  }
  ~AllocationCounter() { Counting = false; }
  long count() const { return Allocations; }
  long LockCount() const { return Locks; }
};

using TMutexLock = int (*)(pthread_mutex_t*);

} // namespace

// Every std::mutex lock of the binary passes through here.
extern "C" int pthread_mutex_lock(pthread_mutex_t* Mutex) {
  static const auto Next = reinterpret_cast<TMutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (Counting)
    ++Locks;
  return Next(Mutex);
}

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
  EXPECT_EQ(Counter.count(), 2);
}

TEST(NoiseAllocation, CounterSeesALock) {
  std::mutex Mutex;
  AllocationCounter Counter;
  { std::lock_guard Guard(Mutex); }
  EXPECT_EQ(Counter.LockCount(), 1);
}

TEST(NoiseAllocation, RenderingAndSeekingAllocateNothing) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.0);
  std::vector<std::int16_t> Buffer(16384);
  AllocationCounter Counter;
  for (const int count : {FreshRender, FreshRender, 3000, -128, 0, 8192, FreshRender}) {
    renderNoise(S.Chains, Buffer.data(), count, 16384);
    seekChains(S.Chains, 0.4321);
  }
  EXPECT_EQ(Counter.count(), 0);
  EXPECT_EQ(Counter.LockCount(), 0);
}

namespace {

// A device reader as a back end runs it: each piece it fetches goes to the
// tap.
class TReaderOut final : public WaveOut {
public:
  bool deviceExists() override { return true; }
  bool open(WaveDoneProc, void*) override { return true; }
  void prepare(WaveHeader&) override {}
  void unprepare(WaveHeader&) override {}
  bool write(WaveHeader&) override { return true; }
  std::uint32_t position() override { return 0; }
  void reset() override {}
  void close() override {}
  double outputLatency() const override { return 0.0; }
  std::uint64_t fetchedFrames() const noexcept override { return FFetched; }
  void publishChanges() noexcept override {}

  void Fetch(const std::int16_t* Frames, std::uint32_t count) noexcept {
    tapFrames(Frames, count, FFetched);
    FFetched += count;
  }

private:
  std::uint64_t FFetched = 0;
};

} // namespace

// The render loop with the tap: buffers rendered, fetched in callback-sized
// pieces and handed to the ring (which overflows and drops, as when the
// window is slow), with no allocation and no lock on either thread's path.
TEST(NoiseAllocation, TheTapAllocatesNothingAndTakesNoLock) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.0);
  SampleRing Ring(8192, 64);
  TReaderOut Device;
  Device.setTap(&Ring);
  std::vector<std::int16_t> Buffer(16384), read(2 * 512);
  AllocationCounter Counter;
  for (int Pass = 0; Pass < 4; ++Pass) {
    renderNoise(S.Chains, Buffer.data(), FreshRender, 16384);
    for (std::uint32_t Frame = 0; Frame < 8192; Frame += 512)
      Device.Fetch(Buffer.data() + 2 * Frame, 512);
    if (Pass == 2)
      while (Ring.pop(read.data(), 512).frames > 0) {
      }
  }
  EXPECT_EQ(Counter.count(), 0);
  EXPECT_EQ(Counter.LockCount(), 0);
  EXPECT_GT(Ring.dropped(), 0u);
}

} // namespace quellora
