// Live updates: a curve edit or a cursor move while playing re-renders the
// playing and the queued buffer from 5000 frames after the play point on,
// with the 257-frame cross-fade, and the sound then continues seamlessly.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>

#include "test_playback_support.h"

namespace quellora {

using namespace playtest;

namespace {

using Buffer = std::vector<std::int16_t>;

struct Buffers {
  Buffer playing;
  Buffer queued;
};

// The engine's buffers while it waits in its loop: the playing one and the
// one queued behind it.
Buffers engineBuffers(PlayEngine& engine) {
  std::lock_guard guard(engine.renderLock());
  const PlayState& s = engine.state();
  const std::int16_t* playing = s.buffers[s.curBuffer ^ 1];
  const std::int16_t* queued = s.buffers[s.curBuffer];
  return {Buffer(playing, playing + Values), Buffer(queued, queued + Values)};
}

// An independent playback of the same document started at baseTime, rendered
// up to the end of the second buffer, as the engine stands when the first
// buffer plays and the second is queued. It keeps a generator state of its
// own in its render state.
struct Reference {
  explicit Reference(double baseTime) {
    chains = RenderChains::make(doc.filters, doc.amp);
    seekChains(chains, baseTime);
    renderNoise(chains, buffers.playing.data(), RenderRequest::fresh(), Values);
    renderNoise(chains, buffers.queued.data(), RenderRequest::fresh(), Values);
  }
  // The splice as the live update must make it on a device of ordinary
  // latency.
  void splice(std::mutex& renderLock, double t, int played) {
    spliceFrom(renderLock, t, played + 5000);
  }
  // The splice starting Start frames into the playing buffer.
  void spliceFrom(std::mutex& renderLock, double t, int start) {
    std::lock_guard guard(renderLock);
    seekChains(chains, t);
    renderNoise(chains, buffers.playing.data(), RenderRequest::spliceAt(start), Values);
    renderNoise(chains, buffers.queued.data(), RenderRequest::spliceAt(start - Frames), Values);
  }
  Buffer nextBuffer(std::mutex& renderLock) {
    std::lock_guard guard(renderLock);
    Buffer out(Values);
    renderNoise(chains, out.data(), RenderRequest::fresh(), Values);
    return out;
  }

  DocFilters doc;
  RenderChains chains;
  Buffers buffers{Buffer(Values), Buffer(Values)};
};

// Frames [From, To) of two buffers are equal.
bool sameFrames(const Buffer& a, const Buffer& b, int from, int to) {
  return std::equal(a.begin() + 2 * from, a.begin() + 2 * to, b.begin() + 2 * from);
}

// The device plays what it had of the playing buffer before the splice, the
// spliced rest of it and the queued buffer, then the engine's next buffer,
// which goes on as the reference does.
void expectSplicedThenNext(Rig& r, Reference& ref, const Buffers& before, const Buffers& after,
                           int played) {
  r.device->advance(Frames - played);
  r.waitForWrites(3);
  r.device->advance(2 * Frames);
  r.engine->stop();
  Buffer expected = before.playing;
  std::copy(after.playing.begin() + 2 * played, after.playing.end(), expected.begin() + 2 * played);
  expected.insert(expected.end(), after.queued.begin(), after.queued.end());
  const Buffer next = ref.nextBuffer(r.engine->renderLock());
  expected.insert(expected.end(), next.begin(), next.end());
  EXPECT_EQ(r.device->played(), expected);
}

struct SpliceCase {
  int played;      // frames of the playing buffer already played
  int playingKept; // frames of the playing buffer that must stay as they were
  int queuedKept;  // likewise of the queued buffer
};

void PrintTo(const SpliceCase& c, std::ostream* out) {
  *out << "played " << c.played << ", playing kept " << c.playingKept << ", queued kept "
       << c.queuedKept;
}

class LiveUpdate : public ::testing::TestWithParam<SpliceCase> {};

} // namespace

// Played 0: the playing buffer fades from frame 5000, the queued one is new.
// Played 3100: S = 8100, the fade runs on into the queued buffer.
// Played 4410 (100 ms): S = 9410, the playing buffer stays, the queued one
// fades in from frame 1218.
INSTANTIATE_TEST_SUITE_P(SplicePoints, LiveUpdate,
                         ::testing::Values(SpliceCase{0, 5000, 0}, SpliceCase{3100, 8100, 0},
                                           SpliceCase{4410, Frames, 1218}),
                         [](const ::testing::TestParamInfo<SpliceCase>& info) {
                           return "Played" + std::to_string(info.param.played);
                         });

TEST_P(LiveUpdate, CurveEditRerendersBothBuffersFromTheSplicePoint) {
  const SpliceCase c = GetParam();
  constexpr double baseTime = 0.5;
  Reference ref(baseTime);

  Rig r;
  r.start(baseTime);
  r.waitForWrites(2);
  const Buffers before = engineBuffers(*r.engine);
  ASSERT_EQ(before.playing, ref.buffers.playing);
  ASSERT_EQ(before.queued, ref.buffers.queued);
  ASSERT_EQ(r.device->advance(c.played), static_cast<std::size_t>(c.played));

  {
    std::lock_guard guard(r.engine->renderLock());
    r.doc.edit();
  }
  r.engine->curveChanged();
  const Buffers after = engineBuffers(*r.engine);

  // The live update seeks to the start of the playing buffer, which the gain
  // copy reached two buffers before its current time.
  ref.doc.edit();
  ref.splice(r.engine->renderLock(), ref.chains.gainPlan->currentTime() - 2 * Frames / Rate,
             c.played);
  EXPECT_EQ(after.playing, ref.buffers.playing);
  EXPECT_EQ(after.queued, ref.buffers.queued);

  EXPECT_TRUE(sameFrames(after.playing, before.playing, 0, c.playingKept));
  EXPECT_TRUE(sameFrames(after.queued, before.queued, 0, c.queuedKept));
  EXPECT_FALSE(sameFrames(after.queued, before.queued, c.queuedKept + 257, Frames))
      << "the edit is heard after the fade";
  if (c.playingKept + 257 < Frames) {
    EXPECT_FALSE(sameFrames(after.playing, before.playing, c.playingKept + 257, Frames));
  }

  // The device plays the spliced buffers, and the engine's next buffer goes
  // on from where they end.
  expectSplicedThenNext(r, ref, before, after, c.played);
}

TEST(LiveUpdate, CursorMoveShowsTheNewTimeAtOnceAndSplicesTheSoundFromIt) {
  constexpr double baseTime = 0.0;
  constexpr double newTime = 1.5;
  constexpr int played = 2000;
  Reference ref(baseTime);

  Rig r;
  r.start(baseTime);
  r.waitForWrites(2);
  r.device->advance(played);
  r.engine->timeChanged(newTime);

  const auto now = r.engine->playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, newTime, 1e-12);
  // The playing buffer must have started Played frames before the new time.
  ref.splice(r.engine->renderLock(), newTime - played / Rate, played);
  const Buffers after = engineBuffers(*r.engine);
  EXPECT_EQ(after.playing, ref.buffers.playing);
  EXPECT_EQ(after.queued, ref.buffers.queued);

  r.device->advance(Frames);
  const auto later = r.engine->playingTime();
  ASSERT_TRUE(later);
  EXPECT_NEAR(*later, newTime + Frames / Rate, 1e-9);
  r.engine->stop();
}

// The frames played are counted modulo 2^27, so a position counter that
// wraps between the queueing and the edit still gives the true count rather
// than a negative one (which would re-render the playing buffer from its
// start, a jump in the sound already heard).
TEST(LiveUpdate, PlayedFramesAreCountedAcrossThePositionWrap) {
  constexpr double baseTime = 0.0;
  constexpr int played = 3000;
  Reference ref(baseTime);

  Rig r(TestWaveOut::Fault::None, (1u << 27) - 100);
  r.start(baseTime);
  r.waitForWrites(2);
  r.device->advance(played);
  {
    std::lock_guard guard(r.engine->renderLock());
    r.doc.edit();
  }
  r.engine->curveChanged();

  ref.doc.edit();
  ref.splice(r.engine->renderLock(), ref.chains.gainPlan->currentTime() - 2 * Frames / Rate,
             played);
  const Buffers after = engineBuffers(*r.engine);
  EXPECT_EQ(after.playing, ref.buffers.playing);
  EXPECT_EQ(after.queued, ref.buffers.queued);
  r.engine->stop();
}

// A device that holds more sound than the 5000 frames after the play point:
// the splice starts beyond what it may hold by its reported latency, and
// beyond what it has fetched, whichever is later, plus the margin. What it
// fetched before stays as it was.
struct LatencyCase {
  const char* name;
  double held;     // seconds the device holds between fetching and playing
  double reported; // the output latency it reports
  int fetched;     // frames of the playing buffer it has fetched
  int splice;      // where the new sound must start
};

void PrintTo(const LatencyCase& c, std::ostream* out) {
  *out << c.name;
}

class LiveUpdateLatency : public ::testing::TestWithParam<LatencyCase> {};

constexpr int Margin = PlayState::SpliceMargin;
constexpr int Eighth = 5513; // 0.125 s, rounded up

// The device fetches less than the playing buffer, so that the audio thread
// stays waiting for it while the test edits.
INSTANTIATE_TEST_SUITE_P(
    Devices, LiveUpdateLatency,
    ::testing::Values(
        // Heard 7000 - 5513 = 1487 frames; it may hold 5513 more.
        LatencyCase{"ReportsWhatItHolds", 0.125, 0.125, 7000, 1487 + Eighth + Margin},
        // It says nothing of what it holds; its fetched count tells (5000
        // frames after the play point would be inside what it fetched).
        LatencyCase{"UnderstatesItsLatency", 0.125, 0.0, 7000, 7000 + Margin},
        // Heard all it fetched, yet reports a long latency.
        LatencyCase{"OverstatesItsLatency", 0.0, 0.125, 3000, 3000 + Eighth + Margin}),
    [](const ::testing::TestParamInfo<LatencyCase>& info) { return info.param.name; });

TEST_P(LiveUpdateLatency, SpliceStartsBeyondWhatTheDeviceMayHold) {
  const LatencyCase c = GetParam();
  constexpr double baseTime = 0.25;
  Reference ref(baseTime);

  Rig r;
  r.device->setLatency(c.held, c.reported);
  r.start(baseTime);
  r.waitForWrites(2);
  const Buffers before = engineBuffers(*r.engine);
  ASSERT_EQ(r.device->advance(c.fetched), static_cast<std::size_t>(c.fetched));
  ASSERT_EQ(r.device->fetchedFrames(), static_cast<std::uint64_t>(c.fetched));
  {
    std::lock_guard guard(r.engine->renderLock());
    r.doc.edit();
  }
  r.engine->curveChanged();
  const Buffers after = engineBuffers(*r.engine);

  ref.doc.edit();
  ref.spliceFrom(r.engine->renderLock(), ref.chains.gainPlan->currentTime() - 2 * Frames / Rate,
                 c.splice);
  EXPECT_EQ(after.playing, ref.buffers.playing);
  EXPECT_EQ(after.queued, ref.buffers.queued);
  EXPECT_TRUE(sameFrames(after.playing, before.playing, 0, std::min(c.splice, Frames)));
  EXPECT_EQ(r.engine->state().spliceOverruns.load(), 0);
  r.engine->stop();
}

// Changes of the filter list while playing: the chains take fresh copies of
// the changed list and both buffers are re-rendered from the splice point,
// as a curve edit re-renders them; what was heard stays as it was, and the
// playback goes on with the new chain (a deleted filter is destroyed right
// after the swap, so a copy still reading its curves would read freed
// memory under the sanitizers).
namespace {

struct ListChange {
  const char* name;
  int played;
  // Changes the list; a filter taken out of it goes into Removed.
  void (*apply)(DocFilters& doc, std::unique_ptr<Filter>& removed);
};

void PrintTo(const ListChange& c, std::ostream* out) {
  *out << c.name;
}

void retype(DocFilters& doc, std::unique_ptr<Filter>&) {
  doc.filters[0]->setFilterType(FilterType::HighPass);
}

void add(DocFilters& doc, std::unique_ptr<Filter>&) {
  auto f = std::make_unique<Filter>();
  f->setFilterType(FilterType::Notch);
  setPoints(f->curve(0), {{0.0, 1000.0}, {2.0, 3000.0}});
  setPoints(f->curve(1), {{0.0, 30.0}});
  doc.filters.push_back(std::move(f));
}

void deleteFirst(DocFilters& doc, std::unique_ptr<Filter>& removed) {
  removed = std::move(doc.filters.front());
  doc.filters.erase(doc.filters.begin());
}

void reorder(DocFilters& doc, std::unique_ptr<Filter>&) {
  std::swap(doc.filters[0], doc.filters[1]);
}

class LiveFilterChange : public ::testing::TestWithParam<ListChange> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Changes, LiveFilterChange,
                         ::testing::Values(ListChange{"Retype", 0, retype},
                                           ListChange{"Add", 3100, add},
                                           ListChange{"Delete", 4410, deleteFirst},
                                           ListChange{"Reorder", 1000, reorder}),
                         [](const ::testing::TestParamInfo<ListChange>& info) {
                           return info.param.name;
                         });

TEST_P(LiveFilterChange, IsHeardFromTheSplicePointAsAFreshRenderOfTheNewList) {
  const ListChange c = GetParam();
  constexpr double baseTime = 0.5;
  Reference ref(baseTime);

  Rig r;
  r.start(baseTime);
  r.waitForWrites(2);
  const Buffers before = engineBuffers(*r.engine);
  ASSERT_EQ(r.device->advance(c.played), static_cast<std::size_t>(c.played));

  std::unique_ptr<Filter> removed;
  c.apply(r.doc, removed);
  ASSERT_TRUE(r.engine->filtersChanged(r.doc.filters));
  removed.reset();
  const Buffers after = engineBuffers(*r.engine);

  // The reference takes fresh copies of its changed list, keeps its gain
  // copy and generator, and splices at the start of the playing buffer.
  std::unique_ptr<Filter> refRemoved;
  c.apply(ref.doc, refRemoved);
  const double t = ref.chains.gainPlan->currentTime() - 2 * Frames / Rate;
  RenderChains fresh = RenderChains::make(ref.doc.filters, ref.doc.amp);
  ref.chains.plans = std::move(fresh.plans);
  ref.chains.sections = std::move(fresh.sections);
  ref.splice(r.engine->renderLock(), t, c.played);
  EXPECT_EQ(after.playing, ref.buffers.playing);
  EXPECT_EQ(after.queued, ref.buffers.queued);
  const int kept = std::min(c.played + PlayState::SpliceLead, Frames);
  EXPECT_TRUE(sameFrames(after.playing, before.playing, 0, kept));
  EXPECT_FALSE(sameFrames(after.queued, before.queued, 0, Frames)) << "the change is heard";

  // The device plays the spliced buffers, and the next buffer goes on with
  // the new chain.
  expectSplicedThenNext(r, ref, before, after, c.played);
}

TEST(LiveFilterChange, WithoutAPlaybackChangesNothing) {
  Rig r;
  EXPECT_FALSE(r.engine->filtersChanged(r.doc.filters));
  r.start();
  r.waitForWrites(2);
  r.engine->stop();
  EXPECT_FALSE(r.engine->filtersChanged(r.doc.filters));
}

// A device that refuses 44100 Hz opens at its own rate when allowed to, and
// the copies render at that rate.
TEST(DeviceRate, TheCopiesRenderAtTheRateTheDeviceOpensWith) {
  constexpr double baseTime = 0.5;
  DocFilters doc;
  RenderChains chains = RenderChains::make(doc.filters, doc.amp);
  for (FilterPlan& plan : chains.plans)
    plan.setSampleRate(TestWaveOut::RefusedRateDefault);
  chains.gainPlan->setSampleRate(TestWaveOut::RefusedRateDefault);
  seekChains(chains, baseTime);
  Buffers expected{Buffer(Values), Buffer(Values)};
  renderNoise(chains, expected.playing.data(), RenderRequest::fresh(), Values);
  renderNoise(chains, expected.queued.data(), RenderRequest::fresh(), Values);

  Rig r(TestWaveOut::Fault::RefusesRate);
  r.engine->allowDeviceRate(true);
  r.start(baseTime);
  r.waitForWrites(2);
  EXPECT_EQ(r.engine->deviceRate(), TestWaveOut::RefusedRateDefault);
  EXPECT_EQ(r.engine->playbackRate(), TestWaveOut::RefusedRateDefault);
  const Buffers played = engineBuffers(*r.engine);
  EXPECT_EQ(played.playing, expected.playing);
  EXPECT_EQ(played.queued, expected.queued);
  r.device->advance(Frames);
  const auto now = r.engine->playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, baseTime + Frames / TestWaveOut::RefusedRateDefault, 1e-9);
  r.engine->stop();
}

} // namespace quellora
