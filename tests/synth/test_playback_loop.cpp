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

using Buffer = std::vector<std::int16_t>;
constexpr int Fade = PlayState::FadeFrames;

// A loop whose end comes toEnd frames after the start time and which is
// Length frames long.
struct LoopPlan {
  double baseTime;
  std::int64_t toEnd;
  std::int64_t length;
  double end() const { return baseTime + static_cast<double>(toEnd) / Rate; }
  double start() const { return end() - static_cast<double>(length) / Rate; }
  // The time frame H of the playback plays.
  double timeOf(std::int64_t h) const {
    if (h < toEnd)
      return baseTime + static_cast<double>(h) / Rate;
    return start() + static_cast<double>((h - toEnd) % length) / Rate;
  }
};

// Total frames of a looped playback, made of its pieces: up to the end, then
// whole passes from the start. At each jump the chains render FadeFrames of
// continuation past the end, are sought to the start, and the continuation
// fades into the next piece frame by frame (weight k / 256 of the new sound
// at its k-th frame), rounded as a 16-bit sample.
// Without Fade the pieces are simply joined.
Buffer loopReference(DocFilters& doc, const LoopPlan& plan, std::int64_t total, bool fade = true) {
  RenderChains chains = RenderChains::make(doc.filters, doc.amp);
  seekChains(chains, plan.baseTime);
  Buffer out(static_cast<std::size_t>(2 * total));
  Buffer continuation(2 * PlayState::FadeFrames);
  std::int64_t pos = 0;
  std::int64_t piece = plan.toEnd;
  while (true) {
    const std::int64_t n = std::min(piece, total - pos);
    std::int16_t* const at = out.data() + 2 * pos;
    renderNoise(chains, at, RenderRequest::fresh(), static_cast<int>(2 * n));
    if (pos > 0 && fade) {
      for (int k = 0; k < PlayState::FadeFrames && k < n; ++k) {
        const double w = k / 256.0;
        for (int c = 0; c < 2; ++c)
          at[2 * k + c] = static_cast<std::int16_t>(
              roundHalfEvenToInt(continuation[2 * k + c] * (1.0 - w) + at[2 * k + c] * w));
      }
    }
    pos += n;
    if (pos == total)
      return out;
    renderNoise(chains, continuation.data(), RenderRequest::fresh(), 2 * PlayState::FadeFrames);
    seekChains(chains, plan.start());
    piece = plan.length;
  }
}

// Plays Count frames in pieces of Piece frames, letting the engine queue a
// buffer whenever one is used up.
void playFrames(Rig& r, std::size_t count, std::size_t piece = Frames) {
  std::size_t done = 0;
  while (done < count) {
    const int writes = r.device->stats().writes;
    const std::size_t before = r.device->playedFrames();
    const std::size_t got = r.device->advance(std::min(piece, count - done));
    ASSERT_GT(got, 0u) << "the queue ran empty";
    done += got;
    const std::size_t used = (before + got) / Frames - before / Frames;
    if (used > 0)
      r.waitForWrites(writes + static_cast<int>(used));
  }
}

// The engine's buffers while it waits: the playing one, then the queued one.
Buffer engineFrames(PlayEngine& engine) {
  std::lock_guard guard(engine.renderLock());
  const PlayState& s = engine.state();
  Buffer out(s.buffers[s.curBuffer ^ 1], s.buffers[s.curBuffer ^ 1] + Values);
  out.insert(out.end(), s.buffers[s.curBuffer], s.buffers[s.curBuffer] + Values);
  return out;
}

bool sameFrames(const Buffer& a, const Buffer& b, std::int64_t from, std::int64_t to) {
  return std::equal(a.begin() + 2 * from, a.begin() + 2 * to, b.begin() + 2 * from);
}

bool silentFrames(const Buffer& a, std::int64_t from, std::int64_t to) {
  return std::all_of(a.begin() + 2 * from, a.begin() + 2 * to,
                     [](std::int16_t v) { return v == 0; });
}

struct LoopCase {
  const char* name;
  LoopPlan plan;
  std::size_t piece; // frames the device plays at a time
};

void PrintTo(const LoopCase& c, std::ostream* out) {
  *out << c.name;
}

class LoopPlayback : public ::testing::TestWithParam<LoopCase> {};

// Jumps inside a buffer, one whose fade runs on into the next buffer, a
// start inside the loop, and a loop longer than a buffer or shorter.
INSTANTIATE_TEST_SUITE_P(
    Plans, LoopPlayback,
    ::testing::Values(LoopCase{"JumpsInsideBuffers", {0.1, 4410, 11025}, 8192},
                      LoopCase{"FadeCrossesABufferEnd", {0.1, Frames - 100, 11025}, 1000},
                      LoopCase{"StartInsideTheLoop", {0.6, 3000, 20000}, 3001},
                      LoopCase{"ShortLoop", {0.25, 2000, 3000}, 8192}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

} // namespace

TEST_P(LoopPlayback, PlaysThePiecesWithTheCrossFadeAtEachJump) {
  const LoopCase c = GetParam();
  constexpr int buffers = 7;
  DocFilters refDoc;
  const Buffer expected = loopReference(refDoc, c.plan, std::int64_t{buffers} * Frames);

  Rig r;
  r.engine->setLoop(c.plan.start(), c.plan.end());
  r.start(c.plan.baseTime);
  r.waitForWrites(2);
  playFrames(r, static_cast<std::size_t>(buffers - 2) * Frames, c.piece);
  r.device->advance(2 * Frames);
  r.engine->stop();
  EXPECT_EQ(r.device->played(), expected);
}

TEST_P(LoopPlayback, PlayingTimeStaysInsideTheLoop) {
  const LoopCase c = GetParam();
  Rig r;
  r.engine->setLoop(c.plan.start(), c.plan.end());
  r.start(c.plan.baseTime);
  r.waitForWrites(2);
  for (int i = 0; i < 12; ++i) {
    playFrames(r, c.piece, c.piece);
    const auto now = r.engine->playingTime();
    ASSERT_TRUE(now);
    const auto heard = static_cast<std::int64_t>(r.device->playedFrames());
    EXPECT_NEAR(*now, c.plan.timeOf(heard), 1e-9) << heard;
    // The meters' tap reads the time of the frames the device fetches.
    for (const std::int64_t fetched : {heard, heard + 100})
      EXPECT_NEAR(*r.engine->fetchedFrameTime(static_cast<std::uint64_t>(fetched)),
                  c.plan.timeOf(fetched), 1e-9)
          << fetched;
    if (heard >= c.plan.toEnd) {
      EXPECT_GE(*now, c.plan.start() - 1e-9);
      EXPECT_LT(*now, c.plan.end());
    }
  }
  r.engine->stop();
}

namespace {

// The largest step |x[n] - x[n-1]| of the left channel for n in [From, To).
int largestStep(const Buffer& b, std::int64_t from, std::int64_t to) {
  int largest = 0;
  for (std::int64_t n = from; n < to; ++n)
    largest = std::max(largest, std::abs(b[static_cast<std::size_t>(2 * n)] -
                                         b[static_cast<std::size_t>(2 * n - 2)]));
  return largest;
}

} // namespace

// A smooth sound (noise through two low-passes sweeping from 200 to 600 Hz,
// its level rising): at each jump the cross-fade steps no further than the
// sound does in the quarter second on either side, where the pieces joined
// without it jump.
TEST(LoopPlayback, TheJumpStepsNoFurtherThanTheSoundAroundIt) {
  const LoopPlan plan{0.6, 15000, 22050}; // loop 0.44 s to 0.94 s
  DocFilters doc;
  setPoints(doc.amp.curve(0), {{0.0, -6.0}, {1.0, 0.0}});
  for (const auto& f : doc.filters) {
    f->setFilterType(FilterType::LowPass);
    setPoints(f->curve(0), {{0.0, 200.0}, {1.0, 600.0}});
    setPoints(f->curve(1), {{0.0, 22.0}});
  }
  constexpr std::int64_t total = 15000 + 2 * 22050 + 12000;
  const Buffer faded = loopReference(doc, plan, total);
  const Buffer joined = loopReference(doc, plan, total, false);
  constexpr int around = 11025;
  constexpr int guard = 32;
  for (const std::int64_t jump : {plan.toEnd, plan.toEnd + plan.length}) {
    SCOPED_TRACE(jump);
    const auto noise = [&](const Buffer& b) {
      return std::max(largestStep(b, jump - around, jump - guard),
                      largestStep(b, jump + Fade + guard, jump + around));
    };
    EXPECT_LE(largestStep(faded, jump - guard, jump + Fade + guard), noise(faded));
    EXPECT_GT(largestStep(joined, jump - 1, jump + 1), 2 * noise(joined));
  }
}

// A playback that starts at the loop's end or past it plays on, as does a
// loop too short to act or a cleared one: the plain fresh buffers.
TEST(LoopPlayback, PlaysOnWhereNoLoopActs) {
  struct Case {
    const char* name;
    double start, end;
    bool cleared;
  };
  constexpr double baseTime = 0.5;
  for (const Case c :
       {Case{"start at the end", 0.2, 0.5, false}, Case{"start past the end", 0.1, 0.3, false},
        Case{"too short", 0.5, 0.5 + 100 / Rate, false}, Case{"reversed", 0.9, 0.6, false},
        Case{"cleared", 0.5, 0.7, true}}) {
    SCOPED_TRACE(c.name);
    DocFilters refDoc;
    const Buffer expected = referenceFrames(refDoc, baseTime, 5);
    Rig r;
    r.engine->setLoop(c.start, c.end);
    if (c.cleared)
      r.engine->clearLoop();
    r.start(baseTime);
    r.waitForWrites(2);
    playFrames(r, 3 * Frames);
    r.device->advance(2 * Frames);
    r.engine->stop();
    EXPECT_EQ(r.device->played(), expected);
  }
}

namespace {

// A live edit while looping: the amplitude drops to silence. Played frames
// of the playing buffer are heard when the edit comes; the loop's end is
// toEnd frames after the start. The new sound must start at Splice.
struct EditCase {
  const char* name;
  std::int64_t toEnd;
  int played;
  std::int64_t splice;
};

void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class LoopEdit : public ::testing::TestWithParam<EditCase> {};

// 5000 frames after the play point, moved past a jump's fade that it would
// meet: a jump before the splice point, one inside its fade, one that has
// just begun there.
INSTANTIATE_TEST_SUITE_P(Splices, LoopEdit,
                         ::testing::Values(EditCase{"AfterAJump", 3000, 1000, 6000},
                                           EditCase{"JumpInsideTheFade", 5100, 0, 5100 + Fade},
                                           EditCase{"InsideAJumpsFade", 4900, 0, 4900 + Fade}),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                           return info.param.name;
                         });

} // namespace

TEST_P(LoopEdit, EditIsHeardFromTheSplicePointAcrossTheJumps) {
  const EditCase c = GetParam();
  const LoopPlan plan{0.2, c.toEnd, 6000};
  Rig r;
  r.engine->setLoop(plan.start(), plan.end());
  r.start(plan.baseTime);
  r.waitForWrites(2);
  const Buffer before = engineFrames(*r.engine);
  r.device->advance(static_cast<std::size_t>(c.played));
  {
    std::lock_guard guard(r.engine->renderLock());
    setPoints(r.doc.amp.curve(0), {{0.0, -200.0}});
  }
  r.engine->curveChanged();
  const Buffer after = engineFrames(*r.engine);
  EXPECT_TRUE(sameFrames(after, before, 0, c.splice));
  EXPECT_FALSE(sameFrames(after, before, c.splice, c.splice + Fade));
  EXPECT_TRUE(silentFrames(after, c.splice + Fade, 2 * Frames));

  // Later passes of the loop stay silent, and the time still loops.
  playFrames(r, static_cast<std::size_t>(4 * Frames - c.played));
  const Buffer played = r.device->played();
  EXPECT_TRUE(silentFrames(played, c.splice + Fade, static_cast<std::int64_t>(played.size() / 2)));
  const auto now = r.engine->playingTime();
  ASSERT_TRUE(now);
  EXPECT_NEAR(*now, plan.timeOf(4 * Frames), 1e-9);
  r.engine->stop();
}

// A loop set while playing acts from the splice point on: what was queued
// before it stays, the time reaches the end and wraps; cleared while
// looping, the time runs on past the end.
TEST(LoopPlayback, LoopSetAndClearedWhilePlaying) {
  constexpr int played = 1000;
  constexpr std::int64_t splice = played + PlayState::SpliceLead;
  Rig r;
  r.start(0.0);
  r.waitForWrites(2);
  const Buffer before = engineFrames(*r.engine);
  r.device->advance(played);
  const double start = 0.3;
  const double end = 0.55;
  r.engine->setLoop(start, end);
  const Buffer after = engineFrames(*r.engine);
  EXPECT_TRUE(sameFrames(after, before, 0, splice));

  const auto endFrame = static_cast<std::int64_t>(std::llround(end * Rate));
  const auto length = static_cast<std::int64_t>(std::llround((end - start) * Rate));
  playFrames(r, static_cast<std::size_t>(endFrame + length / 2 - played), 4000);
  auto now = r.engine->playingTime();
  ASSERT_TRUE(now);
  const auto heard = static_cast<std::int64_t>(r.device->playedFrames());
  EXPECT_NEAR(*now, start + static_cast<double>(heard - endFrame) / Rate, 1e-9);

  // Cleared, the time goes on from where the splice point plays.
  r.engine->clearLoop();
  playFrames(r, 3 * Frames, 4000);
  now = r.engine->playingTime();
  ASSERT_TRUE(now);
  const auto later = static_cast<std::int64_t>(r.device->playedFrames());
  EXPECT_NEAR(*now, start + static_cast<double>(later - endFrame) / Rate, 1e-9);
  EXPECT_GT(*now, end);
  r.engine->stop();
}

// Moving the cursor while looping: to a time inside the loop, playback loops
// from there; past the end, it plays on.
TEST(LoopPlayback, CursorMoveInsideTheLoopLoopsAndPastItPlaysOn) {
  const LoopPlan plan{0.2, 4410, 11025};
  for (const double to : {plan.start() + 0.05, plan.end() + 0.5}) {
    SCOPED_TRACE(to);
    Rig r;
    r.engine->setLoop(plan.start(), plan.end());
    r.start(plan.baseTime);
    r.waitForWrites(2);
    r.device->advance(2000);
    r.engine->timeChanged(to);
    const auto moved = r.engine->playingTime();
    ASSERT_TRUE(moved);
    EXPECT_NEAR(*moved, to, 1e-12);
    playFrames(r, 5 * Frames, 3000);
    const auto now = r.engine->playingTime();
    ASSERT_TRUE(now);
    const double ran = static_cast<double>(5 * Frames) / Rate;
    if (to < plan.end()) {
      const double linear = to + ran - plan.end();
      EXPECT_NEAR(*now, plan.start() + std::fmod(linear, plan.length / Rate), 1e-6);
    } else {
      EXPECT_NEAR(*now, to + ran, 1e-9);
    }
    r.engine->stop();
  }
}

} // namespace quellora
