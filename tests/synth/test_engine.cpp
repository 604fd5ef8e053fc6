// The pulled engine: what it plays is the render of its snapshot, in any
// block sizes; a snapshot is taken at a block boundary and carries the sound
// over; seeks and loops cross-fade; hold, rate and gain act over one block.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "synth/CoefMakers.h"
#include "synth/Engine.h"
#include "synth/EngineChains.h"

#include "test_playback_support.h"

namespace quellora {

using playtest::DocFilters;
using playtest::quantised16;
using playtest::Rate;
using playtest::referenceFrames;
using playtest::referenceValues;
using playtest::setPoints;

namespace {

// Frames of the engine's 16-bit output, asked for in random blocks of 1 to
// MaxBlock frames (Seed picks them), or all in blocks of Block frames.
std::vector<std::int16_t> pull16(Engine& engine, int frames, unsigned seed, int maxBlock = 4096) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> size(1, maxBlock);
  std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, size(random));
    engine.process(out.data() + 2 * done, n);
    done += n;
  }
  return out;
}

std::vector<float> pullFloat(Engine& engine, int frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> size(1, 4096);
  std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
  for (int done = 0; done < frames;) {
    const int n = std::min(frames - done, size(random));
    engine.process(left.data() + done, right.data() + done, n);
    done += n;
  }
  std::vector<float> out(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

std::vector<float> asFloat(const std::vector<double>& v) {
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    out[i] = quantiseSampleFloat(v[i]);
  return out;
}

std::shared_ptr<const DesignSnapshot> snapshotOf(SnapshotBuilder& builder, const DocFilters& doc) {
  return builder.build(doc.heard(), doc.amp, doc.source);
}

double levelDb(const std::vector<std::int16_t>& s, std::size_t fromFrame, std::size_t frames) {
  double sum = 0.0;
  for (std::size_t i = 2 * fromFrame; i < 2 * (fromFrame + frames); ++i)
    sum += static_cast<double>(s[i]) * s[i];
  return 10.0 * std::log10(sum / static_cast<double>(2 * frames) + 1e-12);
}

// An offline render of an engine's own kind: chains of Before from T0,
// taking over into chains of After at the first block boundary at or after
// frame Swap; Frames frames in all.
std::vector<std::int16_t> swappedRender(std::shared_ptr<const DesignSnapshot> before,
                                        std::shared_ptr<const DesignSnapshot> after, double t0,
                                        int swap, int frames, double rate,
                                        int* swappedAt = nullptr) {
  EngineChains a(std::move(before), rate);
  EngineChains b(std::move(after), rate);
  a.start(t0, NoiseStartState);
  std::vector<double> v(2 * static_cast<std::size_t>(frames));
  int done = 0;
  while (done < swap || !a.atBlockStart()) {
    const int n = std::min(a.framesToBlockEnd(), frames - done);
    a.render(v.data() + 2 * done, n);
    done += n;
  }
  if (swappedAt != nullptr)
    *swappedAt = done;
  b.takeOver(a);
  b.render(v.data() + 2 * done, frames - done);
  return quantised16(v);
}

} // namespace

// Playback of an unedited design from T is its render from T, sample for
// sample, whatever the block sizes, at either rate, in 16 bits and in float.
TEST(Engine, PlaysTheRenderInAnyBlockSizes) {
  struct Case {
    double rate;
    double start;
    unsigned seed;
  };
  const Case cases[] = {{44100.0, 0.0, 1},
                        {44100.0, 0.37, 2},
                        {48000.0, 1.234, 3},
                        {48000.0, 0.0, 4},
                        {44100.0, 1.999, 5}};
  constexpr int frames = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz from " << c.start);
    DocFilters doc, refDoc;
    SnapshotBuilder builder;
    const std::vector<double> want = referenceValues(refDoc, c.start, frames, c.rate);
    {
      Engine engine(c.rate);
      engine.start(snapshotOf(builder, doc), c.start, NoiseStartState);
      EXPECT_EQ(pull16(engine, frames, c.seed), referenceFrames(refDoc, c.start, frames, c.rate));
      EXPECT_EQ(engine.frames(), static_cast<std::uint64_t>(frames));
    }
    Engine engine(c.rate);
    engine.start(snapshotOf(builder, doc), c.start, NoiseStartState);
    EXPECT_EQ(pullFloat(engine, frames, c.seed + 10), asFloat(want));
  }
}

// The interleaved float entry gives what the two-buffer one does.
TEST(Engine, InterleavedFloatEqualsSeparateChannels) {
  DocFilters doc;
  SnapshotBuilder builder;
  Engine a(Rate), b(Rate);
  a.start(snapshotOf(builder, doc), 0.2, NoiseStartState);
  b.start(snapshotOf(builder, doc), 0.2, NoiseStartState);
  std::vector<float> interleaved(2 * 5000);
  a.processInterleaved(interleaved.data(), 3000);
  a.processInterleaved(interleaved.data() + 6000, 2000);
  EXPECT_EQ(interleaved, pullFloat(b, 5000, 7));
}

// A snapshot published while playing is taken at the first block boundary
// at or after the frame the hook names; the frames equal an offline render
// that swaps the same snapshot at the same block, for every kind of edit.
TEST(Engine, TakesASnapshotAtTheHookedBlockAsAnOfflineSwapDoes) {
  struct Edit {
    const char* name;
    void (*apply)(DocFilters&);
    bool glides; // every filter carried over: the block starts as it was
  };
  const Edit edits[] = {
      {"curve", [](DocFilters& d) { d.edit(); }, true},
      {"added",
       [](DocFilters& d) {
         auto f = std::make_unique<Filter>();
         f->setFilterType(FilterType::HighPass);
         setPoints(f->curve(0), {{0.0, 300.0}});
         setPoints(f->curve(1), {{0.0, 50.0}});
         d.filters.insert(d.filters.begin() + 1, std::move(f));
       },
       false},
      {"removed", [](DocFilters& d) { d.filters.erase(d.filters.begin()); }, false},
      {"moved", [](DocFilters& d) { std::swap(d.filters[0], d.filters[1]); }, false},
      {"retyped", [](DocFilters& d) { d.filters[1]->setFilterType(FilterType::Notch); }, true},
      {"source",
       [](DocFilters& d) {
         d.source = {SourceColor::Pink, 0.4};
       },
       false},
      {"amplitude",
       [](DocFilters& d) {
         setPoints(d.amp.curve(0), {{0.0, -12.0}});
       },
       true},
  };
  constexpr int frames = 40000, hook = 12345;
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    DocFilters doc;
    SnapshotBuilder builder;
    const auto before = snapshotOf(builder, doc);
    e.apply(doc);
    const auto after = snapshotOf(builder, doc);
    int swappedAt = 0;
    const std::vector<std::int16_t> want =
        swappedRender(before, after, 0.3, hook, frames, Rate, &swappedAt);

    Engine engine(Rate);
    engine.start(before, 0.3, NoiseStartState);
    engine.takeSnapshotsFrom(hook);
    std::vector<std::int16_t> got = pull16(engine, 5000, 11);
    engine.publish(after);
    const std::vector<std::int16_t> rest = pull16(engine, frames - 5000, 12);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(engine.snapshotsTaken(), 1u);
    EXPECT_EQ(engine.lastTakenFrame(), static_cast<std::uint64_t>(swappedAt));
    EXPECT_GE(swappedAt, hook);
    EXPECT_LT(swappedAt, hook + 441);
    // Up to the swap the sound is the unedited one.
    DocFilters refDoc;
    const std::vector<std::int16_t> unedited = referenceFrames(refDoc, 0.3, frames);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * swappedAt, unedited.begin()));
    EXPECT_FALSE(
        std::equal(got.begin() + 2 * swappedAt, got.end(), unedited.begin() + 2 * swappedAt));
    // A changed parameter glides from where it stood: the block's first
    // frame is the one the unedited sound has there, and the sound leaves it
    // gradually.
    if (e.glides) {
      EXPECT_EQ(got[2 * swappedAt], unedited[2 * swappedAt]);
      EXPECT_EQ(got[2 * swappedAt + 1], unedited[2 * swappedAt + 1]);
    }
  }
}

// A jump of the amplitude taken while playing glides over the whole block
// it is taken at, wherever the block falls, and holds from the next one.
TEST(Engine, AnAmplitudeJumpGlidesOverOneBlock) {
  for (const double start : {0.0, 0.37, 1.23}) {
    SCOPED_TRACE(start);
    DocFilters doc, refDoc;
    setPoints(doc.amp.curve(0), {{0.0, 0.0}});
    setPoints(refDoc.amp.curve(0), {{0.0, 0.0}});
    SnapshotBuilder builder;
    Engine engine(Rate);
    engine.start(snapshotOf(builder, doc), start, NoiseStartState);
    std::vector<float> got = pullFloat(engine, 3000, 100);
    setPoints(doc.amp.curve(0), {{0.0, -12.0}});
    engine.publish(snapshotOf(builder, doc));
    const std::vector<float> rest = pullFloat(engine, 3000, 101);
    got.insert(got.end(), rest.begin(), rest.end());
    const std::vector<double> want = referenceValues(refDoc, start, 6000);
    const auto swap = static_cast<int>(engine.lastTakenFrame());
    ASSERT_GE(swap, 3000);
    // The gain each frame got, from the left channel's loud samples.
    const auto gainAt = [&](int from, int to) {
      double num = 0.0, den = 0.0;
      for (int i = from; i < to; ++i) {
        const double w = want[static_cast<std::size_t>(2 * i)];
        num += got[static_cast<std::size_t>(2 * i)] * 32768.0 * w;
        den += w * w;
      }
      return num / den;
    };
    const double target = decibelGain(-12.0);
    EXPECT_NEAR(gainAt(swap - 100, swap), 1.0, 1e-6);
    const double quarter = gainAt(swap + 100, swap + 120);
    const double threeQuarters = gainAt(swap + 320, swap + 340);
    EXPECT_NEAR(quarter, 1.0 + (target - 1.0) * 110.0 / 441.0, 0.01);
    EXPECT_NEAR(threeQuarters, 1.0 + (target - 1.0) * 330.0 / 441.0, 0.01);
    EXPECT_NEAR(gainAt(swap + 441, swap + 1400), target, 1e-6);
  }
}

// A snapshot in which nothing changed carries every filter's whole state
// over: not one sample differs from the render without it.
TEST(Engine, AnUnchangedSnapshotChangesNoSample) {
  DocFilters doc, refDoc;
  SnapshotBuilder builder;
  Engine engine(Rate);
  engine.start(snapshotOf(builder, doc), 0.1, NoiseStartState);
  std::vector<std::int16_t> got;
  for (int pass = 0; pass < 20; ++pass) {
    const std::vector<std::int16_t> part = pull16(engine, 2000, 20 + pass);
    got.insert(got.end(), part.begin(), part.end());
    engine.publish(snapshotOf(builder, doc));
  }
  EXPECT_GT(engine.snapshotsTaken(), 10u);
  EXPECT_EQ(got, referenceFrames(refDoc, 0.1, 40000));
}

// Only the latest of several snapshots published between two boundaries is
// played; those skipped and those retired are freed on the publishing side.
TEST(Engine, PlaysTheLatestSnapshotAndHandsTheRestBack) {
  DocFilters doc;
  SnapshotBuilder builder;
  auto first = snapshotOf(builder, doc);
  Engine engine(Rate);
  engine.start(first, 0.0, NoiseStartState);
  std::weak_ptr<const DesignSnapshot> watched = first;
  first.reset();
  doc.edit();
  auto skipped = snapshotOf(builder, doc);
  std::weak_ptr<const DesignSnapshot> watchedSkipped = skipped;
  engine.publish(std::move(skipped));
  setPoints(doc.filters[1]->curve(0), {{0.0, 4000.0}});
  engine.publish(snapshotOf(builder, doc));
  EXPECT_TRUE(watchedSkipped.expired()) << "a snapshot never taken is freed at the next publish";
  std::vector<std::int16_t> out(2 * 1000);
  engine.process(out.data(), 1000);
  EXPECT_EQ(engine.snapshotsTaken(), 1u);
  EXPECT_FALSE(watched.expired()) << "the engine's thread frees nothing";
  engine.collect();
  EXPECT_TRUE(watched.expired());
}

// A seek goes on from the new time at the next block boundary, the old
// sound's continuation fading into the new over 257 frames.
TEST(Engine, SeeksAtTheNextBoundaryWithACrossFade) {
  DocFilters doc, refDoc;
  SnapshotBuilder builder;
  const auto snapshot = snapshotOf(builder, doc);
  constexpr int before = 3000, frames = 6000;
  Engine engine(Rate);
  engine.start(snapshot, 0.2, NoiseStartState);
  std::vector<std::int16_t> got = pull16(engine, before, 30);
  engine.seek(1.5);
  const std::vector<std::int16_t> rest = pull16(engine, frames - before, 31);
  got.insert(got.end(), rest.begin(), rest.end());

  // Offline: the boundary after frame 3000, the continuation there, the
  // chains sought with their state, then the fade.
  EngineChains a(snapshot, Rate);
  a.start(0.2, NoiseStartState);
  std::vector<double> v(2 * frames), fade(2 * Engine::FadeFrames);
  int done = 0;
  while (done < before || !a.atBlockStart()) {
    const int n = a.framesToBlockEnd();
    a.render(v.data() + 2 * done, n);
    done += n;
  }
  a.render(fade.data(), Engine::FadeFrames);
  a.seek(1.5);
  a.render(v.data() + 2 * done, frames - done);
  for (int k = 0; k < Engine::FadeFrames; ++k)
    for (int c = 0; c < 2; ++c) {
      double& x = v[static_cast<std::size_t>(2 * (done + k) + c)];
      x = fade[static_cast<std::size_t>(2 * k + c)] * (1.0 - k / 256.0) + x * (k / 256.0);
    }
  EXPECT_EQ(got, quantised16(v));
  // The fade begins with the old sound as it would have gone on.
  const std::vector<std::int16_t> unseeked = referenceFrames(refDoc, 0.2, frames);
  EXPECT_EQ(got[2 * done], unseeked[2 * done]);
  EXPECT_NEAR(*engine.timeAt(done), 1.5, 1e-12);
  EXPECT_NEAR(*engine.timeAt(done + 4410), 1.6, 1e-9);
  EXPECT_NEAR(*engine.timeAt(100), 0.2 + 100 / Rate, 1e-12);
}

// Another design replaces the one playing at the next block boundary: it
// starts at its time from rest as a fresh start would, the generator going
// on, and the old design's continuation fades into it over 257 frames.
TEST(Engine, ReplacesTheDesignAtTheNextBoundaryWithACrossFade) {
  DocFilters doc, other(3);
  setPoints(other.amp.curve(0), {{0.0, -8.0}, {2.0, 1.0}});
  SnapshotBuilder builder, otherBuilder;
  const auto snapshot = snapshotOf(builder, doc);
  const auto replacement = snapshotOf(otherBuilder, other);
  constexpr int before = 2500, frames = 7000;
  Engine engine(Rate);
  engine.start(snapshot, 0.4, NoiseStartState);
  std::vector<std::int16_t> got = pull16(engine, before, 40);
  engine.replace(replacement, 0.25);
  const std::vector<std::int16_t> rest = pull16(engine, frames - before, 41);
  got.insert(got.end(), rest.begin(), rest.end());

  // Offline: the old design to the boundary after frame 2500 and its
  // continuation there; the new one started there at 0.25, the generator
  // going on after the continuation; then the fade.
  EngineChains a(snapshot, Rate);
  a.start(0.4, NoiseStartState);
  std::vector<double> v(2 * frames), fade(2 * Engine::FadeFrames);
  int done = 0;
  while (done < before || !a.atBlockStart()) {
    const int n = a.framesToBlockEnd();
    a.render(v.data() + 2 * done, n);
    done += n;
  }
  a.render(fade.data(), Engine::FadeFrames);
  EngineChains b(replacement, Rate);
  b.start(0.25, a.noise());
  b.render(v.data() + 2 * done, frames - done);
  for (int k = 0; k < Engine::FadeFrames; ++k)
    for (int c = 0; c < 2; ++c) {
      double& x = v[static_cast<std::size_t>(2 * (done + k) + c)];
      x = fade[static_cast<std::size_t>(2 * k + c)] * (1.0 - k / 256.0) + x * (k / 256.0);
    }
  EXPECT_EQ(got, quantised16(v));
  EXPECT_EQ(engine.snapshotsTaken(), 1u);
  EXPECT_EQ(engine.lastTakenFrame(), static_cast<std::uint64_t>(done));
  EXPECT_NEAR(*engine.timeAt(done), 0.25, 1e-12);
  EXPECT_NEAR(*engine.timeAt(done + 4410), 0.35, 1e-9);
}

// A loop region jumps back from its end to its start with a cross-fade,
// whatever the block sizes; a playback past the end plays on.
TEST(Engine, LoopsFromTheEndToTheStart) {
  DocFilters doc;
  SnapshotBuilder builder;
  const auto snapshot = snapshotOf(builder, doc);
  constexpr int frames = 30000;
  const double start = 0.5, end = 0.6;
  const auto played = [&](double from, unsigned seed, int maxBlock) {
    Engine engine(Rate);
    engine.setLoop(start, end);
    engine.start(snapshot, from, NoiseStartState);
    std::vector<std::int16_t> out = pull16(engine, frames, seed, maxBlock);
    std::vector<double> times;
    for (const int f : {0, 2204, 2205, 2206, 2205 + 4410, 2205 + 4410 + 100})
      times.push_back(*engine.timeAt(static_cast<std::uint64_t>(f)));
    return std::make_pair(out, times);
  };
  const auto [a, timesA] = played(0.55, 40, 4096);
  const auto [b, timesB] = played(0.55, 41, 64);
  EXPECT_EQ(a, b);
  EXPECT_NEAR(timesA[0], 0.55, 1e-12);
  EXPECT_NEAR(timesA[1], 0.55 + 2204 / Rate, 1e-9);
  EXPECT_NEAR(timesA[2], 0.5, 1e-12) << "the jump comes after 0.05 s";
  EXPECT_NEAR(timesA[3], 0.5 + 1 / Rate, 1e-9);
  EXPECT_NEAR(timesA[4], 0.5, 1e-12) << "and again after each 0.1 s";
  EXPECT_NEAR(timesA[5], 0.5 + 100 / Rate, 1e-9);

  const auto [past, timesPast] = played(0.7, 42, 4096);
  EXPECT_NEAR(timesPast[4], 0.7 + (2205 + 4410) / Rate, 1e-9);
  DocFilters refDoc;
  EXPECT_EQ(past, referenceFrames(refDoc, 0.7, frames));
}

// At another rate the loop's end comes sooner or later, and is left for
// good while held.
TEST(Engine, LoopsAtTheRateAsked) {
  DocFilters doc;
  SnapshotBuilder builder;
  Engine engine(Rate);
  engine.setRate(2.0);
  engine.setLoop(0.5, 0.6);
  engine.start(snapshotOf(builder, doc), 0.5, NoiseStartState);
  pull16(engine, 2205 + 1000, 90);
  EXPECT_NEAR(*engine.timeAt(2204), 0.6, 0.001);
  EXPECT_NEAR(*engine.timeAt(2205 + 10), 0.5 + 20 / Rate, 1e-9) << "0.1 s of loop in 0.05 s";
  engine.setRate(1.0);
  pull16(engine, 20000, 91);
  // Back at rate 1 the loop is 0.1 s long again.
  const std::uint64_t f = 2205 + 21000 - 1;
  const double t = *engine.timeAt(f);
  EXPECT_GE(t, 0.5);
  EXPECT_LT(t, 0.6);
  EXPECT_NEAR(*engine.timeAt(f - 4410), t, 0.002);
}

// Hold stops the time: the noise goes on through the filters as they stand
// at that moment, at the level of that moment, until it is let go.
TEST(Engine, HoldFreezesTheMomentAndLetsItGo) {
  DocFilters doc;
  setPoints(doc.amp.curve(0), {{0.0, -40.0}, {2.0, 0.0}});
  SnapshotBuilder builder;
  Engine engine(Rate);
  engine.start(snapshotOf(builder, doc), 0.5, NoiseStartState);
  std::vector<std::int16_t> out = pull16(engine, 4410, 50);
  engine.setHold(true);
  const std::vector<std::int16_t> held = pull16(engine, 88200, 51);
  const double heldAt = *engine.timeAt(4410 + 1000);
  EXPECT_NEAR(heldAt, 0.5 + 4410 / Rate, 0.011);
  EXPECT_DOUBLE_EQ(*engine.timeAt(4410 + 80000), heldAt);
  // The amplitude rises 2 dB per 100 ms while playing; held, two seconds
  // of sound keep one level.
  EXPECT_NEAR(levelDb(held, 2000, 22050), levelDb(held, 66150, 22050), 0.5);
  EXPECT_GT(levelDb(held, 66150, 22050), 3.0) << "the noise goes on";
  engine.setHold(false);
  pull16(engine, 44100, 52);
  EXPECT_NEAR(*engine.timeAt(4410 + 88200 + 44100 - 1), heldAt + 1.0, 0.02);
}

// The rate runs the document's time faster or slower; rate 1 set anew
// changes no sample; the rate stays within 0..8.
TEST(Engine, RateRunsTheTimeAndStaysInRange) {
  DocFilters doc, refDoc;
  SnapshotBuilder builder;
  const auto snapshot = snapshotOf(builder, doc);
  {
    Engine engine(Rate);
    engine.setRate(1.0);
    engine.start(snapshot, 0.3, NoiseStartState);
    EXPECT_EQ(pull16(engine, 20000, 60), referenceFrames(refDoc, 0.3, 20000));
  }
  struct Case {
    double asked;
    double runs;
  };
  for (const Case c : {Case{2.0, 2.0}, Case{0.5, 0.5}, Case{8.0, 8.0}, Case{100.0, 8.0},
                       Case{-1.0, 0.0}, Case{std::nan(""), 1.0}}) {
    SCOPED_TRACE(c.asked);
    Engine engine(Rate);
    engine.start(snapshot, 0.0, NoiseStartState);
    engine.setRate(c.asked);
    pull16(engine, 441, 61);
    const double t0 = *engine.timeAt(441);
    pull16(engine, 44100, 62);
    EXPECT_NEAR(*engine.timeAt(441 + 44100), t0 + c.runs, 1e-6);
  }
}

// The gain in dB scales the sound from the next block on, reached over one
// block; 0 dB changes no sample.
TEST(Engine, GainScalesTheSoundAfterARampOfOneBlock) {
  DocFilters doc, refDoc;
  SnapshotBuilder builder;
  const auto snapshot = snapshotOf(builder, doc);
  constexpr int frames = 8820;
  const std::vector<double> want = referenceValues(refDoc, 0.0, frames);
  Engine engine(Rate);
  engine.setGainDb(0.0);
  engine.start(snapshot, 0.0, NoiseStartState);
  std::vector<float> got = pullFloat(engine, 441, 70);
  engine.setGainDb(-20.0);
  const std::vector<float> rest = pullFloat(engine, frames - 441, 71);
  got.insert(got.end(), rest.begin(), rest.end());
  // Block 0 plays as it was; block 1 ramps; from block 2 on a tenth.
  for (int i = 0; i < 2 * 441; ++i)
    ASSERT_EQ(got[static_cast<std::size_t>(i)],
              quantiseSampleFloat(want[static_cast<std::size_t>(i)]));
  for (int i = 2 * 882; i < 2 * frames; ++i)
    ASSERT_NEAR(got[static_cast<std::size_t>(i)],
                quantiseSampleFloat(want[static_cast<std::size_t>(i)] * 0.1), 1e-7);
  double ratio = 1.0;
  for (int i = 441; i < 882; ++i) {
    const double w = want[static_cast<std::size_t>(2 * i)];
    if (std::abs(w) < 100.0)
      continue;
    const double r = got[static_cast<std::size_t>(2 * i)] * 32768.0 / w;
    EXPECT_LE(r, ratio + 1e-6) << i;
    ratio = r;
  }
  EXPECT_LT(ratio, 0.15);
}

// The sound ends after the frames asked for; silence follows, at the time
// the sound ended.
TEST(Engine, EndsTheSoundWhereAsked) {
  DocFilters doc, refDoc;
  SnapshotBuilder builder;
  Engine engine(Rate);
  engine.setSoundFrames(10000);
  engine.start(snapshotOf(builder, doc), 0.0, NoiseStartState);
  const std::vector<std::int16_t> got = pull16(engine, 15000, 80);
  const std::vector<std::int16_t> want = referenceFrames(refDoc, 0.0, 10000);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 20000, got.end(), [](std::int16_t s) { return s == 0; }));
  // The silence stands at the time the sound ended.
  EXPECT_EQ(engine.timeAt(14000), engine.timeAt(10000));
  EXPECT_LT(*engine.timeAt(9000), *engine.timeAt(10000));
}

// A host may pull before anything was started: silence, no frame counted.
TEST(Engine, PlaysSilenceBeforeTheFirstStart) {
  Engine engine(Rate);
  std::vector<std::int16_t> out(2 * 300, 7);
  engine.process(out.data(), 300);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; }));
  std::vector<float> left(300, 1.0f), right(300, 1.0f);
  engine.process(left.data(), right.data(), 300);
  EXPECT_TRUE(std::all_of(left.begin(), left.end(), [](float s) { return s == 0.0f; }));
  EXPECT_EQ(engine.frames(), 0u);
  EXPECT_FALSE(engine.timeAt(0).has_value());
}

// Snapshots share the filters that did not change, keep their keys, and
// reuse the memory of filters no snapshot holds any more.
TEST(SnapshotBuilder, SharesWhatDidNotChangeAndReusesWhatWasRetired) {
  DocFilters doc(3);
  SnapshotBuilder builder;
  auto a = builder.build(doc.heard(), doc.amp, doc.source);
  ASSERT_EQ(a->filters.size(), 3u);
  doc.edit();
  auto b = builder.build(doc.heard(), doc.amp, doc.source);
  EXPECT_NE(b->filters[0].filter, a->filters[0].filter);
  EXPECT_EQ(b->filters[0].key, a->filters[0].key);
  EXPECT_EQ(b->filters[1].filter, a->filters[1].filter);
  EXPECT_EQ(b->filters[2].filter, a->filters[2].filter);
  EXPECT_EQ(b->amplitude, a->amplitude);
  EXPECT_TRUE(sameDesign(*b->filters[0].filter, *doc.filters[0]));
  EXPECT_FALSE(sameDesign(*a->filters[0].filter, *doc.filters[0]));

  std::swap(doc.filters[1], doc.filters[2]);
  doc.filters.pop_back();
  auto c = builder.build(doc.heard(), doc.amp, doc.source);
  ASSERT_EQ(c->filters.size(), 2u);
  EXPECT_EQ(c->filters[1].key, a->filters[2].key) << "a moved filter keeps its key";
  EXPECT_EQ(c->filters[1].filter, a->filters[2].filter);

  const Filter* retired = a->filters[0].filter.get();
  a.reset();
  EXPECT_EQ(builder.spareCount(), 0u);
  setPoints(doc.filters[0]->curve(0), {{0.0, 90.0}});
  auto d = builder.build(doc.heard(), doc.amp, doc.source);
  EXPECT_EQ(d->filters[0].filter.get(), retired) << "its memory is reused";
  EXPECT_TRUE(sameDesign(*d->filters[0].filter, *doc.filters[0]));
}

} // namespace quellora
