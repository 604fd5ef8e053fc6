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

using TBuffer = std::vector<std::int16_t>;

struct TBuffers {
  TBuffer Playing;
  TBuffer queued;
};

// The engine's buffers while it waits in its loop: the playing one and the
// one queued behind it.
TBuffers EngineBuffers(PlayEngine& Engine) {
  std::lock_guard Guard(Engine.renderLock());
  const PlayState& S = Engine.state();
  const std::int16_t* Playing = S.buffers[S.curBuffer ^ 1];
  const std::int16_t* queued = S.buffers[S.curBuffer];
  return {TBuffer(Playing, Playing + Values), TBuffer(queued, queued + Values)};
}

// An independent playback of the same document started at baseTime, rendered
// up to the end of the second buffer, as the engine stands when the first
// buffer plays and the second is queued. It keeps a generator state of its
// own in its render state.
struct TReference {
  explicit TReference(double BaseTime) {
    Chains = RenderChains::make(Doc.Filters, Doc.Amp);
    seekChains(Chains, BaseTime);
    renderNoise(Chains, Buffers.Playing.data(), FreshRender, Values);
    renderNoise(Chains, Buffers.queued.data(), FreshRender, Values);
  }
  // The splice as the live update must make it on a device of ordinary
  // latency.
  void Splice(std::mutex& RenderLock, double T, int Played) {
    SpliceFrom(RenderLock, T, Played + 5000);
  }
  // The splice starting Start frames into the playing buffer.
  void SpliceFrom(std::mutex& RenderLock, double T, int Start) {
    std::lock_guard Guard(RenderLock);
    seekChains(Chains, T);
    renderNoise(Chains, Buffers.Playing.data(), Start, Values);
    renderNoise(Chains, Buffers.queued.data(), Start - Frames, Values);
  }
  TBuffer NextBuffer(std::mutex& RenderLock) {
    std::lock_guard Guard(RenderLock);
    TBuffer Out(Values);
    renderNoise(Chains, Out.data(), FreshRender, Values);
    return Out;
  }

  TDocFilters Doc;
  RenderChains Chains;
  TBuffers Buffers{TBuffer(Values), TBuffer(Values)};
};

// Frames [From, To) of two buffers are equal.
bool SameFrames(const TBuffer& A, const TBuffer& B, int From, int To) {
  return std::equal(A.begin() + 2 * From, A.begin() + 2 * To, B.begin() + 2 * From);
}

// The device plays what it had of the playing buffer before the splice, the
// spliced rest of it and the queued buffer, then the engine's next buffer,
// which goes on as the reference does.
void ExpectSplicedThenNext(TRig& R, TReference& Ref, const TBuffers& Before, const TBuffers& After,
                           int Played) {
  R.Device->advance(Frames - Played);
  R.WaitForWrites(3);
  R.Device->advance(2 * Frames);
  R.Engine->stop();
  TBuffer Expected = Before.Playing;
  std::copy(After.Playing.begin() + 2 * Played, After.Playing.end(), Expected.begin() + 2 * Played);
  Expected.insert(Expected.end(), After.queued.begin(), After.queued.end());
  const TBuffer Next = Ref.NextBuffer(R.Engine->renderLock());
  Expected.insert(Expected.end(), Next.begin(), Next.end());
  EXPECT_EQ(R.Device->played(), Expected);
}

struct TSpliceCase {
  int Played;      // frames of the playing buffer already played
  int PlayingKept; // frames of the playing buffer that must stay as they were
  int QueuedKept;  // likewise of the queued buffer
};

void PrintTo(const TSpliceCase& C, std::ostream* Out) {
  *Out << "played " << C.Played << ", playing kept " << C.PlayingKept << ", queued kept "
       << C.QueuedKept;
}

class LiveUpdate : public ::testing::TestWithParam<TSpliceCase> {};

} // namespace

// Played 0: the playing buffer fades from frame 5000, the queued one is new.
// Played 3100: S = 8100, the fade runs on into the queued buffer.
// Played 4410 (100 ms): S = 9410, the playing buffer stays, the queued one
// fades in from frame 1218.
INSTANTIATE_TEST_SUITE_P(SplicePoints, LiveUpdate,
                         ::testing::Values(TSpliceCase{0, 5000, 0}, TSpliceCase{3100, 8100, 0},
                                           TSpliceCase{4410, Frames, 1218}),
                         [](const ::testing::TestParamInfo<TSpliceCase>& Info) {
                           return "Played" + std::to_string(Info.param.Played);
                         });

TEST_P(LiveUpdate, CurveEditRerendersBothBuffersFromTheSplicePoint) {
  const TSpliceCase C = GetParam();
  constexpr double BaseTime = 0.5;
  TReference Ref(BaseTime);

  TRig R;
  R.Start(BaseTime);
  R.WaitForWrites(2);
  const TBuffers Before = EngineBuffers(*R.Engine);
  ASSERT_EQ(Before.Playing, Ref.Buffers.Playing);
  ASSERT_EQ(Before.queued, Ref.Buffers.queued);
  ASSERT_EQ(R.Device->advance(C.Played), static_cast<std::size_t>(C.Played));

  {
    std::lock_guard Guard(R.Engine->renderLock());
    R.Doc.Edit();
  }
  R.Engine->curveChanged();
  const TBuffers After = EngineBuffers(*R.Engine);

  // The live update seeks to the start of the playing buffer, which the gain
  // copy reached two buffers before its current time.
  Ref.Doc.Edit();
  Ref.Splice(R.Engine->renderLock(), Ref.Chains.gainCopy->currentTime() - 2 * Frames / Rate,
             C.Played);
  EXPECT_EQ(After.Playing, Ref.Buffers.Playing);
  EXPECT_EQ(After.queued, Ref.Buffers.queued);

  EXPECT_TRUE(SameFrames(After.Playing, Before.Playing, 0, C.PlayingKept));
  EXPECT_TRUE(SameFrames(After.queued, Before.queued, 0, C.QueuedKept));
  EXPECT_FALSE(SameFrames(After.queued, Before.queued, C.QueuedKept + 257, Frames))
      << "the edit is heard after the fade";
  if (C.PlayingKept + 257 < Frames) {
    EXPECT_FALSE(SameFrames(After.Playing, Before.Playing, C.PlayingKept + 257, Frames));
  }

  // The device plays the spliced buffers, and the engine's next buffer goes
  // on from where they end.
  ExpectSplicedThenNext(R, Ref, Before, After, C.Played);
}

TEST(LiveUpdate, CursorMoveShowsTheNewTimeAtOnceAndSplicesTheSoundFromIt) {
  constexpr double BaseTime = 0.0;
  constexpr double NewTime = 1.5;
  constexpr int Played = 2000;
  TReference Ref(BaseTime);

  TRig R;
  R.Start(BaseTime);
  R.WaitForWrites(2);
  R.Device->advance(Played);
  R.Engine->timeChanged(NewTime);

  const auto Now = R.Engine->playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, NewTime, 1e-12);
  // The playing buffer must have started Played frames before the new time.
  Ref.Splice(R.Engine->renderLock(), NewTime - Played / Rate, Played);
  const TBuffers After = EngineBuffers(*R.Engine);
  EXPECT_EQ(After.Playing, Ref.Buffers.Playing);
  EXPECT_EQ(After.queued, Ref.Buffers.queued);

  R.Device->advance(Frames);
  const auto Later = R.Engine->playingTime();
  ASSERT_TRUE(Later);
  EXPECT_NEAR(*Later, NewTime + Frames / Rate, 1e-9);
  R.Engine->stop();
}

// The frames played are counted modulo 2^27, so a position counter that
// wraps between the queueing and the edit still gives the true count rather
// than a negative one (which would re-render the playing buffer from its
// start, a jump in the sound already heard).
TEST(LiveUpdate, PlayedFramesAreCountedAcrossThePositionWrap) {
  constexpr double BaseTime = 0.0;
  constexpr int Played = 3000;
  TReference Ref(BaseTime);

  TRig R(TestWaveOut::Fault::None, (1u << 27) - 100);
  R.Start(BaseTime);
  R.WaitForWrites(2);
  R.Device->advance(Played);
  {
    std::lock_guard Guard(R.Engine->renderLock());
    R.Doc.Edit();
  }
  R.Engine->curveChanged();

  Ref.Doc.Edit();
  Ref.Splice(R.Engine->renderLock(), Ref.Chains.gainCopy->currentTime() - 2 * Frames / Rate,
             Played);
  const TBuffers After = EngineBuffers(*R.Engine);
  EXPECT_EQ(After.Playing, Ref.Buffers.Playing);
  EXPECT_EQ(After.queued, Ref.Buffers.queued);
  R.Engine->stop();
}

// A device that holds more sound than the 5000 frames after the play point:
// the splice starts beyond what it may hold by its reported latency, and
// beyond what it has fetched, whichever is later, plus the margin. What it
// fetched before stays as it was.
struct TLatencyCase {
  const char* Name;
  double Held;     // seconds the device holds between fetching and playing
  double Reported; // the output latency it reports
  int Fetched;     // frames of the playing buffer it has fetched
  int Splice;      // where the new sound must start
};

void PrintTo(const TLatencyCase& C, std::ostream* Out) {
  *Out << C.Name;
}

class LiveUpdateLatency : public ::testing::TestWithParam<TLatencyCase> {};

constexpr int Margin = PlayState::SpliceMargin;
constexpr int Eighth = 5513; // 0.125 s, rounded up

// The device fetches less than the playing buffer, so that the audio thread
// stays waiting for it while the test edits.
INSTANTIATE_TEST_SUITE_P(
    Devices, LiveUpdateLatency,
    ::testing::Values(
        // Heard 7000 - 5513 = 1487 frames; it may hold 5513 more.
        TLatencyCase{"ReportsWhatItHolds", 0.125, 0.125, 7000, 1487 + Eighth + Margin},
        // It says nothing of what it holds; its fetched count tells (5000
        // frames after the play point would be inside what it fetched).
        TLatencyCase{"UnderstatesItsLatency", 0.125, 0.0, 7000, 7000 + Margin},
        // Heard all it fetched, yet reports a long latency.
        TLatencyCase{"OverstatesItsLatency", 0.0, 0.125, 3000, 3000 + Eighth + Margin}),
    [](const ::testing::TestParamInfo<TLatencyCase>& Info) { return Info.param.Name; });

TEST_P(LiveUpdateLatency, SpliceStartsBeyondWhatTheDeviceMayHold) {
  const TLatencyCase C = GetParam();
  constexpr double BaseTime = 0.25;
  TReference Ref(BaseTime);

  TRig R;
  R.Device->setLatency(C.Held, C.Reported);
  R.Start(BaseTime);
  R.WaitForWrites(2);
  const TBuffers Before = EngineBuffers(*R.Engine);
  ASSERT_EQ(R.Device->advance(C.Fetched), static_cast<std::size_t>(C.Fetched));
  ASSERT_EQ(R.Device->fetchedFrames(), static_cast<std::uint64_t>(C.Fetched));
  {
    std::lock_guard Guard(R.Engine->renderLock());
    R.Doc.Edit();
  }
  R.Engine->curveChanged();
  const TBuffers After = EngineBuffers(*R.Engine);

  Ref.Doc.Edit();
  Ref.SpliceFrom(R.Engine->renderLock(), Ref.Chains.gainCopy->currentTime() - 2 * Frames / Rate,
                 C.Splice);
  EXPECT_EQ(After.Playing, Ref.Buffers.Playing);
  EXPECT_EQ(After.queued, Ref.Buffers.queued);
  EXPECT_TRUE(SameFrames(After.Playing, Before.Playing, 0, std::min(C.Splice, Frames)));
  EXPECT_EQ(R.Engine->state().spliceOverruns.load(), 0);
  R.Engine->stop();
}

// Changes of the filter list while playing: the chains take fresh copies of
// the changed list and both buffers are re-rendered from the splice point,
// as a curve edit re-renders them; what was heard stays as it was, and the
// playback goes on with the new chain (a deleted filter is destroyed right
// after the swap, so a copy still reading its curves would read freed
// memory under the sanitizers).
namespace {

struct TListChange {
  const char* Name;
  int Played;
  // Changes the list; a filter taken out of it goes into Removed.
  void (*Apply)(TDocFilters& Doc, std::unique_ptr<Filter>& Removed);
};

void PrintTo(const TListChange& C, std::ostream* Out) {
  *Out << C.Name;
}

void Retype(TDocFilters& Doc, std::unique_ptr<Filter>&) {
  Doc.Filters[0]->setFilterType(FilterType::HighPass);
}

void Add(TDocFilters& Doc, std::unique_ptr<Filter>&) {
  auto F = std::make_unique<Filter>();
  F->setFilterType(FilterType::Notch);
  SetPoints(F->curve(0), {{0.0, 1000.0}, {2.0, 3000.0}});
  SetPoints(F->curve(1), {{0.0, 30.0}});
  Doc.Filters.push_back(std::move(F));
}

void DeleteFirst(TDocFilters& Doc, std::unique_ptr<Filter>& Removed) {
  Removed = std::move(Doc.Filters.front());
  Doc.Filters.erase(Doc.Filters.begin());
}

void Reorder(TDocFilters& Doc, std::unique_ptr<Filter>&) {
  std::swap(Doc.Filters[0], Doc.Filters[1]);
}

class LiveFilterChange : public ::testing::TestWithParam<TListChange> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(Changes, LiveFilterChange,
                         ::testing::Values(TListChange{"Retype", 0, Retype},
                                           TListChange{"Add", 3100, Add},
                                           TListChange{"Delete", 4410, DeleteFirst},
                                           TListChange{"Reorder", 1000, Reorder}),
                         [](const ::testing::TestParamInfo<TListChange>& Info) {
                           return Info.param.Name;
                         });

TEST_P(LiveFilterChange, IsHeardFromTheSplicePointAsAFreshRenderOfTheNewList) {
  const TListChange C = GetParam();
  constexpr double BaseTime = 0.5;
  TReference Ref(BaseTime);

  TRig R;
  R.Start(BaseTime);
  R.WaitForWrites(2);
  const TBuffers Before = EngineBuffers(*R.Engine);
  ASSERT_EQ(R.Device->advance(C.Played), static_cast<std::size_t>(C.Played));

  std::unique_ptr<Filter> Removed;
  C.Apply(R.Doc, Removed);
  ASSERT_TRUE(R.Engine->filtersChanged(R.Doc.Filters));
  Removed.reset();
  const TBuffers After = EngineBuffers(*R.Engine);

  // The reference takes fresh copies of its changed list, keeps its gain
  // copy and generator, and splices at the start of the playing buffer.
  std::unique_ptr<Filter> RefRemoved;
  C.Apply(Ref.Doc, RefRemoved);
  const double T = Ref.Chains.gainCopy->currentTime() - 2 * Frames / Rate;
  RenderChains Fresh = RenderChains::make(Ref.Doc.Filters, Ref.Doc.Amp);
  Ref.Chains.leftChain = std::move(Fresh.leftChain);
  Ref.Chains.rightChain = std::move(Fresh.rightChain);
  Ref.Splice(R.Engine->renderLock(), T, C.Played);
  EXPECT_EQ(After.Playing, Ref.Buffers.Playing);
  EXPECT_EQ(After.queued, Ref.Buffers.queued);
  const int Kept = std::min(C.Played + PlayState::SpliceLead, Frames);
  EXPECT_TRUE(SameFrames(After.Playing, Before.Playing, 0, Kept));
  EXPECT_FALSE(SameFrames(After.queued, Before.queued, 0, Frames)) << "the change is heard";

  // The device plays the spliced buffers, and the next buffer goes on with
  // the new chain.
  ExpectSplicedThenNext(R, Ref, Before, After, C.Played);
}

TEST(LiveFilterChange, WithoutAPlaybackChangesNothing) {
  TRig R;
  EXPECT_FALSE(R.Engine->filtersChanged(R.Doc.Filters));
  R.Start();
  R.WaitForWrites(2);
  R.Engine->stop();
  EXPECT_FALSE(R.Engine->filtersChanged(R.Doc.Filters));
}

// A device that refuses 44100 Hz opens at its own rate when allowed to, and
// the copies render at that rate.
TEST(DeviceRate, TheCopiesRenderAtTheRateTheDeviceOpensWith) {
  constexpr double BaseTime = 0.5;
  TDocFilters Doc;
  RenderChains Chains = RenderChains::make(Doc.Filters, Doc.Amp);
  for (auto* Chain : {&Chains.leftChain, &Chains.rightChain})
    for (const auto& Copy : *Chain)
      Copy->setSampleRate(TestWaveOut::RefusedRateDefault);
  Chains.gainCopy->setSampleRate(TestWaveOut::RefusedRateDefault);
  seekChains(Chains, BaseTime);
  TBuffers Expected{TBuffer(Values), TBuffer(Values)};
  renderNoise(Chains, Expected.Playing.data(), FreshRender, Values);
  renderNoise(Chains, Expected.queued.data(), FreshRender, Values);

  TRig R(TestWaveOut::Fault::RefusesRate);
  R.Engine->allowDeviceRate(true);
  R.Start(BaseTime);
  R.WaitForWrites(2);
  EXPECT_EQ(R.Engine->deviceRate(), TestWaveOut::RefusedRateDefault);
  EXPECT_EQ(R.Engine->playbackRate(), TestWaveOut::RefusedRateDefault);
  const TBuffers Played = EngineBuffers(*R.Engine);
  EXPECT_EQ(Played.Playing, Expected.Playing);
  EXPECT_EQ(Played.queued, Expected.queued);
  R.Device->advance(Frames);
  const auto Now = R.Engine->playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, BaseTime + Frames / TestWaveOut::RefusedRateDefault, 1e-9);
  R.Engine->stop();
}

} // namespace quellora
