// The loop region: at its end the engine seeks back to its start and the
// continuation past the end fades into the sound from the start; the time
// read from the position stays inside the loop; live edits, cursor moves and
// loop changes keep working while it loops.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>

#include "curve/Rounding.h"
#include "test_playback_support.h"

namespace quellora {

using namespace playtest;

namespace {

using TBuffer = std::vector<std::int16_t>;
constexpr int Fade = PlayState::FadeFrames;

// A loop whose end comes toEnd frames after the start time and which is
// Length frames long.
struct TLoopPlan {
  double BaseTime;
  std::int64_t ToEnd;
  std::int64_t Length;
  double End() const { return BaseTime + static_cast<double>(ToEnd) / Rate; }
  double Start() const { return End() - static_cast<double>(Length) / Rate; }
  // The time frame H of the playback plays.
  double TimeOf(std::int64_t H) const {
    if (H < ToEnd)
      return BaseTime + static_cast<double>(H) / Rate;
    return Start() + static_cast<double>((H - ToEnd) % Length) / Rate;
  }
};

// Total frames of a looped playback, made of its pieces: up to the end, then
// whole passes from the start. At each jump the chains render FadeFrames of
// continuation past the end, are sought to the start, and the continuation
// fades into the next piece frame by frame (weight k / 256 of the new sound
// at its k-th frame), rounded as a 16-bit sample.
// Without Fade the pieces are simply joined.
TBuffer LoopReference(TDocFilters& Doc, const TLoopPlan& Plan, std::int64_t Total,
                      bool Fade = true) {
  RenderChains Chains = RenderChains::make(Doc.Filters, Doc.Amp);
  seekChains(Chains, Plan.BaseTime);
  TBuffer Out(static_cast<std::size_t>(2 * Total));
  TBuffer Continuation(2 * PlayState::FadeFrames);
  std::int64_t Pos = 0;
  std::int64_t Piece = Plan.ToEnd;
  while (true) {
    const std::int64_t N = std::min(Piece, Total - Pos);
    std::int16_t* const At = Out.data() + 2 * Pos;
    renderNoise(Chains, At, FreshRender, static_cast<int>(2 * N));
    if (Pos > 0 && Fade) {
      for (int K = 0; K < PlayState::FadeFrames && K < N; ++K) {
        const double W = K / 256.0;
        for (int C = 0; C < 2; ++C)
          At[2 * K + C] = static_cast<std::int16_t>(
              roundHalfEvenToInt(Continuation[2 * K + C] * (1.0 - W) + At[2 * K + C] * W));
      }
    }
    Pos += N;
    if (Pos == Total)
      return Out;
    renderNoise(Chains, Continuation.data(), FreshRender, 2 * PlayState::FadeFrames);
    seekChains(Chains, Plan.Start());
    Piece = Plan.Length;
  }
}

// Plays Count frames in pieces of Piece frames, letting the engine queue a
// buffer whenever one is used up.
void PlayFrames(TRig& R, std::size_t count, std::size_t Piece = Frames) {
  std::size_t Done = 0;
  while (Done < count) {
    const int Writes = R.Device->stats().writes;
    const std::size_t Before = R.Device->playedFrames();
    const std::size_t Got = R.Device->advance(std::min(Piece, count - Done));
    ASSERT_GT(Got, 0u) << "the queue ran empty";
    Done += Got;
    const std::size_t Used = (Before + Got) / Frames - Before / Frames;
    if (Used > 0)
      R.WaitForWrites(Writes + static_cast<int>(Used));
  }
}

// The engine's buffers while it waits: the playing one, then the queued one.
TBuffer EngineFrames(PlayEngine& Engine) {
  std::lock_guard Guard(Engine.renderLock());
  const PlayState& S = Engine.state();
  TBuffer Out(S.buffers[S.curBuffer ^ 1], S.buffers[S.curBuffer ^ 1] + Values);
  Out.insert(Out.end(), S.buffers[S.curBuffer], S.buffers[S.curBuffer] + Values);
  return Out;
}

bool SameFrames(const TBuffer& A, const TBuffer& B, std::int64_t From, std::int64_t To) {
  return std::equal(A.begin() + 2 * From, A.begin() + 2 * To, B.begin() + 2 * From);
}

bool SilentFrames(const TBuffer& A, std::int64_t From, std::int64_t To) {
  return std::all_of(A.begin() + 2 * From, A.begin() + 2 * To,
                     [](std::int16_t V) { return V == 0; });
}

struct TLoopCase {
  const char* Name;
  TLoopPlan Plan;
  std::size_t Piece; // frames the device plays at a time
};

void PrintTo(const TLoopCase& C, std::ostream* Out) {
  *Out << C.Name;
}

class LoopPlayback : public ::testing::TestWithParam<TLoopCase> {};

// Jumps inside a buffer, one whose fade runs on into the next buffer, a
// start inside the loop, and a loop longer than a buffer or shorter.
INSTANTIATE_TEST_SUITE_P(
    Plans, LoopPlayback,
    ::testing::Values(TLoopCase{"JumpsInsideBuffers", {0.1, 4410, 11025}, 8192},
                      TLoopCase{"FadeCrossesABufferEnd", {0.1, Frames - 100, 11025}, 1000},
                      TLoopCase{"StartInsideTheLoop", {0.6, 3000, 20000}, 3001},
                      TLoopCase{"ShortLoop", {0.25, 2000, 3000}, 8192}),
    [](const ::testing::TestParamInfo<TLoopCase>& Info) { return Info.param.Name; });

} // namespace

TEST_P(LoopPlayback, PlaysThePiecesWithTheCrossFadeAtEachJump) {
  const TLoopCase C = GetParam();
  constexpr int Buffers = 7;
  TDocFilters RefDoc;
  const TBuffer Expected = LoopReference(RefDoc, C.Plan, std::int64_t{Buffers} * Frames);

  TRig R;
  R.Engine->setLoop(C.Plan.Start(), C.Plan.End());
  R.Start(C.Plan.BaseTime);
  R.WaitForWrites(2);
  PlayFrames(R, static_cast<std::size_t>(Buffers - 2) * Frames, C.Piece);
  R.Device->advance(2 * Frames);
  R.Engine->stop();
  EXPECT_EQ(R.Device->played(), Expected);
}

TEST_P(LoopPlayback, PlayingTimeStaysInsideTheLoop) {
  const TLoopCase C = GetParam();
  TRig R;
  R.Engine->setLoop(C.Plan.Start(), C.Plan.End());
  R.Start(C.Plan.BaseTime);
  R.WaitForWrites(2);
  for (int I = 0; I < 12; ++I) {
    PlayFrames(R, C.Piece, C.Piece);
    const auto Now = R.Engine->playingTime();
    ASSERT_TRUE(Now);
    const auto Heard = static_cast<std::int64_t>(R.Device->playedFrames());
    EXPECT_NEAR(*Now, C.Plan.TimeOf(Heard), 1e-9) << Heard;
    // The meters' tap reads the time of the frames the device fetches.
    for (const std::int64_t Fetched : {Heard, Heard + 100})
      EXPECT_NEAR(*R.Engine->fetchedFrameTime(static_cast<std::uint64_t>(Fetched)),
                  C.Plan.TimeOf(Fetched), 1e-9)
          << Fetched;
    if (Heard >= C.Plan.ToEnd) {
      EXPECT_GE(*Now, C.Plan.Start() - 1e-9);
      EXPECT_LT(*Now, C.Plan.End());
    }
  }
  R.Engine->stop();
}

namespace {

// The largest step |x[n] - x[n-1]| of the left channel for n in [From, To).
int LargestStep(const TBuffer& B, std::int64_t From, std::int64_t To) {
  int Largest = 0;
  for (std::int64_t N = From; N < To; ++N)
    Largest = std::max(Largest, std::abs(B[static_cast<std::size_t>(2 * N)] -
                                         B[static_cast<std::size_t>(2 * N - 2)]));
  return Largest;
}

} // namespace

// A smooth sound (noise through two low-passes sweeping from 200 to 600 Hz,
// its level rising): at each jump the cross-fade steps no further than the
// sound does in the quarter second on either side, where the pieces joined
// without it jump.
TEST(LoopPlayback, TheJumpStepsNoFurtherThanTheSoundAroundIt) {
  const TLoopPlan Plan{0.6, 15000, 22050}; // loop 0.44 s to 0.94 s
  TDocFilters Doc;
  SetPoints(Doc.Amp.curve(0), {{0.0, -6.0}, {1.0, 0.0}});
  for (const auto& F : Doc.Filters) {
    F->setFilterType(FilterType::LowPass);
    SetPoints(F->curve(0), {{0.0, 200.0}, {1.0, 600.0}});
    SetPoints(F->curve(1), {{0.0, 22.0}});
  }
  constexpr std::int64_t Total = 15000 + 2 * 22050 + 12000;
  const TBuffer Faded = LoopReference(Doc, Plan, Total);
  const TBuffer Joined = LoopReference(Doc, Plan, Total, false);
  constexpr int Around = 11025;
  constexpr int Guard = 32;
  for (const std::int64_t Jump : {Plan.ToEnd, Plan.ToEnd + Plan.Length}) {
    SCOPED_TRACE(Jump);
    const auto Noise = [&](const TBuffer& B) {
      return std::max(LargestStep(B, Jump - Around, Jump - Guard),
                      LargestStep(B, Jump + Fade + Guard, Jump + Around));
    };
    EXPECT_LE(LargestStep(Faded, Jump - Guard, Jump + Fade + Guard), Noise(Faded));
    EXPECT_GT(LargestStep(Joined, Jump - 1, Jump + 1), 2 * Noise(Joined));
  }
}

// A playback that starts at the loop's end or past it plays on, as does a
// loop too short to act or a cleared one: the plain fresh buffers.
TEST(LoopPlayback, PlaysOnWhereNoLoopActs) {
  struct TCase {
    const char* Name;
    double Start, End;
    bool Cleared;
  };
  constexpr double BaseTime = 0.5;
  for (const TCase C :
       {TCase{"start at the end", 0.2, 0.5, false}, TCase{"start past the end", 0.1, 0.3, false},
        TCase{"too short", 0.5, 0.5 + 100 / Rate, false}, TCase{"reversed", 0.9, 0.6, false},
        TCase{"cleared", 0.5, 0.7, true}}) {
    SCOPED_TRACE(C.Name);
    TDocFilters RefDoc;
    const TBuffer Expected = ReferenceFrames(RefDoc, BaseTime, 5);
    TRig R;
    R.Engine->setLoop(C.Start, C.End);
    if (C.Cleared)
      R.Engine->clearLoop();
    R.Start(BaseTime);
    R.WaitForWrites(2);
    PlayFrames(R, 3 * Frames);
    R.Device->advance(2 * Frames);
    R.Engine->stop();
    EXPECT_EQ(R.Device->played(), Expected);
  }
}

namespace {

// A live edit while looping: the amplitude drops to silence. Played frames
// of the playing buffer are heard when the edit comes; the loop's end is
// toEnd frames after the start. The new sound must start at Splice.
struct TEditCase {
  const char* Name;
  std::int64_t ToEnd;
  int Played;
  std::int64_t Splice;
};

void PrintTo(const TEditCase& C, std::ostream* Out) {
  *Out << C.Name;
}

class LoopEdit : public ::testing::TestWithParam<TEditCase> {};

// 5000 frames after the play point, moved past a jump's fade that it would
// meet: a jump before the splice point, one inside its fade, one that has
// just begun there.
INSTANTIATE_TEST_SUITE_P(Splices, LoopEdit,
                         ::testing::Values(TEditCase{"AfterAJump", 3000, 1000, 6000},
                                           TEditCase{"JumpInsideTheFade", 5100, 0, 5100 + Fade},
                                           TEditCase{"InsideAJumpsFade", 4900, 0, 4900 + Fade}),
                         [](const ::testing::TestParamInfo<TEditCase>& Info) {
                           return Info.param.Name;
                         });

} // namespace

TEST_P(LoopEdit, EditIsHeardFromTheSplicePointAcrossTheJumps) {
  const TEditCase C = GetParam();
  const TLoopPlan Plan{0.2, C.ToEnd, 6000};
  TRig R;
  R.Engine->setLoop(Plan.Start(), Plan.End());
  R.Start(Plan.BaseTime);
  R.WaitForWrites(2);
  const TBuffer Before = EngineFrames(*R.Engine);
  R.Device->advance(static_cast<std::size_t>(C.Played));
  {
    std::lock_guard Guard(R.Engine->renderLock());
    SetPoints(R.Doc.Amp.curve(0), {{0.0, -200.0}});
  }
  R.Engine->curveChanged();
  const TBuffer After = EngineFrames(*R.Engine);
  EXPECT_TRUE(SameFrames(After, Before, 0, C.Splice));
  EXPECT_FALSE(SameFrames(After, Before, C.Splice, C.Splice + Fade));
  EXPECT_TRUE(SilentFrames(After, C.Splice + Fade, 2 * Frames));

  // Later passes of the loop stay silent, and the time still loops.
  PlayFrames(R, static_cast<std::size_t>(4 * Frames - C.Played));
  const TBuffer Played = R.Device->played();
  EXPECT_TRUE(SilentFrames(Played, C.Splice + Fade, static_cast<std::int64_t>(Played.size() / 2)));
  const auto Now = R.Engine->playingTime();
  ASSERT_TRUE(Now);
  EXPECT_NEAR(*Now, Plan.TimeOf(4 * Frames), 1e-9);
  R.Engine->stop();
}

// A loop set while playing acts from the splice point on: what was queued
// before it stays, the time reaches the end and wraps; cleared while
// looping, the time runs on past the end.
TEST(LoopPlayback, LoopSetAndClearedWhilePlaying) {
  constexpr int Played = 1000;
  constexpr std::int64_t Splice = Played + PlayState::SpliceLead;
  TRig R;
  R.Start(0.0);
  R.WaitForWrites(2);
  const TBuffer Before = EngineFrames(*R.Engine);
  R.Device->advance(Played);
  const double Start = 0.3;
  const double End = 0.55;
  R.Engine->setLoop(Start, End);
  const TBuffer After = EngineFrames(*R.Engine);
  EXPECT_TRUE(SameFrames(After, Before, 0, Splice));

  const auto EndFrame = static_cast<std::int64_t>(std::llround(End * Rate));
  const auto Length = static_cast<std::int64_t>(std::llround((End - Start) * Rate));
  PlayFrames(R, static_cast<std::size_t>(EndFrame + Length / 2 - Played), 4000);
  auto Now = R.Engine->playingTime();
  ASSERT_TRUE(Now);
  const auto Heard = static_cast<std::int64_t>(R.Device->playedFrames());
  EXPECT_NEAR(*Now, Start + static_cast<double>(Heard - EndFrame) / Rate, 1e-9);

  // Cleared, the time goes on from where the splice point plays.
  R.Engine->clearLoop();
  PlayFrames(R, 3 * Frames, 4000);
  Now = R.Engine->playingTime();
  ASSERT_TRUE(Now);
  const auto Later = static_cast<std::int64_t>(R.Device->playedFrames());
  EXPECT_NEAR(*Now, Start + static_cast<double>(Later - EndFrame) / Rate, 1e-9);
  EXPECT_GT(*Now, End);
  R.Engine->stop();
}

// Moving the cursor while looping: to a time inside the loop, playback loops
// from there; past the end, it plays on.
TEST(LoopPlayback, CursorMoveInsideTheLoopLoopsAndPastItPlaysOn) {
  const TLoopPlan Plan{0.2, 4410, 11025};
  for (const double To : {Plan.Start() + 0.05, Plan.End() + 0.5}) {
    SCOPED_TRACE(To);
    TRig R;
    R.Engine->setLoop(Plan.Start(), Plan.End());
    R.Start(Plan.BaseTime);
    R.WaitForWrites(2);
    R.Device->advance(2000);
    R.Engine->timeChanged(To);
    const auto Moved = R.Engine->playingTime();
    ASSERT_TRUE(Moved);
    EXPECT_NEAR(*Moved, To, 1e-12);
    PlayFrames(R, 5 * Frames, 3000);
    const auto Now = R.Engine->playingTime();
    ASSERT_TRUE(Now);
    const double Ran = static_cast<double>(5 * Frames) / Rate;
    if (To < Plan.End()) {
      const double Linear = To + Ran - Plan.End();
      EXPECT_NEAR(*Now, Plan.Start() + std::fmod(Linear, Plan.Length / Rate), 1e-6);
    } else {
      EXPECT_NEAR(*Now, To + Ran, 1e-9);
    }
    R.Engine->stop();
  }
}

} // namespace quellora
