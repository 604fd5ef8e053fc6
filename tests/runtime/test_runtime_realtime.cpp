// SPDX-License-Identifier: MIT
// qlr_engine_process and qlr_engine_process_interleaved follow the audio
// thread's rules inside the shared library too: no allocation, no free, no
// lock, while another thread swaps designs, seeks and sets parameters. This
// file replaces the global operator new and delete and pthread_mutex_lock of
// the test binary (and so of the library it loads) with counting versions;
// only one file of the binary may do so. Counting is per thread.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "runtime_support.h"

namespace {

thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long frees = 0;
thread_local long locks = 0;

void* countedAlloc(std::size_t size) {
  if (counting)
    ++allocations;
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void countedFree(void* p) noexcept {
  if (counting && p != nullptr)
    ++frees;
  std::free(p);
}

// What this thread allocated, freed and locked while it is alive.
class Counter {
public:
  Counter() {
    ::allocations = ::frees = ::locks = 0;
    counting = true;
  }
  ~Counter() { counting = false; }
  long allocations() const { return ::allocations; }
  long frees() const { return ::frees; }
  long locks() const { return ::locks; }
};

using MutexLock = int (*)(pthread_mutex_t*);

} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static const auto next = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (counting)
    ++locks;
  return next(mutex);
}

void* operator new(std::size_t size) {
  return countedAlloc(size);
}
void* operator new[](std::size_t size) {
  return countedAlloc(size);
}
// The standard library asks for temporary buffers without exceptions.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (counting)
    ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  countedFree(p);
}
void operator delete[](void* p) noexcept {
  countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
  countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  countedFree(p);
}

namespace quellora::runtimetest {
namespace {

// The counter sees what the library does: a design set allocates, a seek
// locks the engine's control side.
TEST(RuntimeRealtime, TheCounterSeesTheLibrarysAllocationsAndLocks) {
  DocumentHandle doc = loadFile(exampleFile("wind.crv"));
  EngineHandle engine = makeEngine(configOf(48000, 0));
  Counter counter;
  ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
  EXPECT_GT(counter.allocations(), 0);
  const long before = counter.locks();
  ASSERT_EQ(qlr_engine_seek(engine.get(), 1.0), QLR_OK);
  EXPECT_GT(counter.locks(), before);
}

// The audio thread processes in every layout and block size while the
// control thread changes everything a game changes; only the audio thread
// counts.
TEST(RuntimeRealtime, ProcessAllocatesFreesAndLocksNothing) {
  DocumentHandle wind = loadFile(exampleFile("wind.crv"));
  DocumentHandle wide = loadFile(testData("runtime/wide.crv"));
  EngineHandle handle = makeEngine(configOf(48000, 9, 2048));
  qlr_engine* engine = handle.get();
  std::atomic<bool> started{false}, done{false};
  std::thread control([&] {
    while (!started.load())
      std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
      qlr_engine_set_document(engine, round % 2 == 0 ? wind.get() : wide.get());
      qlr_engine_seek(engine, 0.1 * (round % 30));
      qlr_engine_set_param(engine, QLR_PARAM_GAIN_DB, -(round % 12));
      qlr_engine_set_param(engine, QLR_PARAM_RATE, 0.25 * (round % 9));
      qlr_engine_set_param(engine, QLR_PARAM_WIDTH, (round % 5) / 4.0);
      if (round % 7 == 0)
        qlr_engine_collect(engine);
    }
    done.store(true);
  });
  std::vector<float> left(2048), right(2048), interleaved(4096);
  float* planar[2] = {left.data(), right.data()};
  const std::uint32_t sizes[] = {1, 64, 2048, 441, 7, 1000};
  long blocks = 0;
  {
    Counter counter;
    started.store(true);
    // Silence before the first design, then at least 400 blocks, and on
    // until the control thread is through.
    for (int k = 0; k < 400 || !done.load(); ++k, ++blocks) {
      const std::uint32_t n = sizes[k % 6];
      switch (k % 4) {
      case 0:
        qlr_engine_process(engine, planar, 2, n);
        break;
      case 1:
        qlr_engine_process(engine, planar, 1, n);
        break;
      case 2:
        qlr_engine_process_interleaved(engine, interleaved.data(), 2, n);
        break;
      default:
        qlr_engine_process_interleaved(engine, interleaved.data(), 1, n);
      }
    }
    EXPECT_EQ(counter.allocations(), 0);
    EXPECT_EQ(counter.frees(), 0);
    EXPECT_EQ(counter.locks(), 0);
  }
  control.join();
  EXPECT_GE(blocks, 400);
}

} // namespace
} // namespace quellora::runtimetest
