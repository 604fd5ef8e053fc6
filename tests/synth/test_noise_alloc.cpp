// The render loop runs on the audio thread and the tap on the device's
// reader; neither may allocate or take a lock. The binary links the counting
// operator new, delete and pthread_mutex_lock of realtime_counter.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "realtime_counter.h"
#include "synth/Engine.h"
#include "synth/SampleRing.h"
#include "synth/audio/WaveOut.h"
#include "test_filter_support.h"
#include "test_playback_support.h"

namespace quellora {

using namespace synthtest;

TEST(NoiseAllocation, CounterSeesAnAllocation) {
  RealtimeCounter counter;
  auto* p = new std::vector<int>(10);
  delete p;
  EXPECT_EQ(counter.allocations(), 2);
}

TEST(NoiseAllocation, CounterSeesALock) {
  std::mutex mutex;
  RealtimeCounter counter;
  { std::lock_guard guard(mutex); }
  EXPECT_EQ(counter.locks(), 1);
}

TEST(NoiseAllocation, RenderingAndSeekingAllocateNothing) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  std::vector<std::int16_t> buffer(16384);
  RealtimeCounter counter;
  for (const RenderRequest request :
       {RenderRequest::fresh(), RenderRequest::fresh(), RenderRequest::keepFirst(3000),
        RenderRequest::fadeFrom(0.5), RenderRequest::fadeFrom(0.0), RenderRequest::keepFirst(8192),
        RenderRequest::fresh()}) {
    renderNoise(s.chains, buffer.data(), request, 16384);
    seekChains(s.chains, 0.4321);
  }
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.locks(), 0);
}

// New chains, made off the audio thread, take over the old ones' states
// there, and render with a width, without allocating or locking.
TEST(NoiseAllocation, TakingStatesOverAllocatesNothing) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  RenderChains next =
      RenderChains::make(s.filters, *s.amp, NoiseStartState, {SourceColor::Pink, 0.5});
  std::vector<std::int16_t> buffer(16384);
  RealtimeCounter counter;
  renderNoise(s.chains, buffer.data(), RenderRequest::fresh(), 16384);
  for (int j = 0; j < static_cast<int>(s.filters.size()); ++j)
    EXPECT_TRUE(next.takeFilterState(j, s.chains, j));
  EXPECT_TRUE(next.takeGainState(s.chains));
  next.takeNoiseState(s.chains);
  next.source.change({SourceColor::Pink, 0.5});
  renderNoise(next, buffer.data(), RenderRequest::fadeFrom(0.0), 16384);
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.locks(), 0);
}

namespace {

// A device thread as a back end runs it: each buffer it renders goes to the
// tap.
class ReaderOut final : public WaveOut {
public:
  bool deviceExists() override { return true; }
  bool open(WaveRenderProc, void*, int) override { return true; }
  bool start() override { return true; }
  void stop() override {}
  void close() override {}
  bool isOpen() const override { return true; }
  std::uint64_t heardFrames() const override { return m_handed; }
  double outputLatency() const override { return 0.0; }

  void fetch(const std::int16_t* frames, std::uint32_t count) noexcept {
    m_source = frames;
    renderBuffer(copy, this, m_out, static_cast<int>(count), m_handed, tapRing());
    m_handed += count;
  }

private:
  static void copy(void* instance, std::int16_t* out, int count) noexcept {
    const auto* self = static_cast<ReaderOut*>(instance);
    std::copy(self->m_source, self->m_source + 2 * count, out);
  }
  const std::int16_t* m_source = nullptr;
  std::int16_t m_out[2 * 512] = {};
  std::uint64_t m_handed = 0;
};

} // namespace

// The render loop with the tap: buffers rendered, fetched in callback-sized
// pieces and handed to the ring (which overflows and drops, as when the
// window is slow), with no allocation and no lock on either thread's path.
TEST(NoiseAllocation, TheTapAllocatesNothingAndTakesNoLock) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  SampleRing ring(8192, 64);
  ReaderOut device;
  device.setTap(&ring);
  std::vector<std::int16_t> buffer(16384), read(2 * 512);
  RealtimeCounter counter;
  for (int pass = 0; pass < 4; ++pass) {
    renderNoise(s.chains, buffer.data(), RenderRequest::fresh(), 16384);
    for (std::uint32_t frame = 0; frame < 8192; frame += 512)
      device.fetch(buffer.data() + 2 * frame, 512);
    if (pass == 2)
      while (ring.pop(read.data(), 512).frames > 0) {
      }
  }
  EXPECT_EQ(counter.allocations(), 0);
  EXPECT_EQ(counter.locks(), 0);
  EXPECT_GT(ring.dropped(), 0u);
}

// The engine's process over a run with every kind of change: snapshots
// taken (edits, filters added and deleted, a new source), seeks, loop
// changes, hold, rate and gain. Only process is counted: publishing
// allocates, on the window's thread.
TEST(NoiseAllocation, TheEngineAllocatesNothingAndTakesNoLockInProcess) {
  playtest::DocFilters doc(4);
  SnapshotBuilder builder;
  Engine engine(48000.0);
  engine.start(builder.build(doc.heard(), doc.amp, doc.source), 0.0, NoiseStartState);
  std::vector<std::int16_t> out(2 * 4096);
  std::vector<float> left(4096), right(4096);
  long allocated = 0, locked = 0;
  for (int step = 0; step < 400; ++step) {
    switch (step % 8) {
    case 0:
      playtest::setPoints(doc.filters[0]->curve(0), {{0.0, 200.0 + step}, {2.0, 900.0}});
      break;
    case 1:
      engine.seek(0.001 * step);
      break;
    case 2:
      engine.setLoop(0.1, 0.2 + 0.001 * step);
      break;
    case 3:
      engine.setHold(step % 16 == 3);
      break;
    case 4:
      engine.setRate(0.5 + (step % 5));
      engine.setGainDb(-0.1 * (step % 30));
      break;
    case 5:
      doc.filters.push_back(std::make_unique<Filter>());
      break;
    case 6:
      doc.filters.erase(doc.filters.begin() + 1);
      doc.source = {step % 16 == 6 ? SourceColor::Pink : SourceColor::White, 0.1 * (step % 3)};
      break;
    default:
      engine.clearLoop();
    }
    engine.publish(builder.build(doc.heard(), doc.amp, doc.source));
    const int frames = 1 + step * 37 % 4096;
    {
      RealtimeCounter counter;
      if (step % 2 == 0)
        engine.process(out.data(), frames);
      else
        engine.process(left.data(), right.data(), frames);
      allocated += counter.allocations();
      locked += counter.locks();
    }
  }
  EXPECT_GT(engine.snapshotsTaken(), 100u);
  EXPECT_EQ(allocated, 0);
  EXPECT_EQ(locked, 0);
}

} // namespace quellora
