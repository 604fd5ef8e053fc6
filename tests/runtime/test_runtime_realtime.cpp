// SPDX-License-Identifier: MIT
// qlr_engine_process and qlr_engine_process_interleaved follow the audio
// thread's rules inside the shared library too: no allocation, no free, no
// lock, while another thread swaps designs, seeks and sets parameters. The
// binary links the counting operator new, delete and pthread_mutex_lock of
// realtime_counter.cpp, which the library it loads uses too.

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "realtime_counter.h"
#include "runtime_support.h"

namespace quellora::runtimetest {
namespace {

// The counter sees what the library does: a design set allocates, a seek
// locks the engine's control side.
TEST(RuntimeRealtime, TheCounterSeesTheLibrarysAllocationsAndLocks) {
  DocumentHandle doc = loadFile(exampleFile("wind.crv"));
  EngineHandle engine = makeEngine(configOf(48000, 0));
  RealtimeCounter counter;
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
    RealtimeCounter counter;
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
