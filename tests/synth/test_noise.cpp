#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "synth/NoiseValues.h"
#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

constexpr int Frames = 8192;
constexpr int Values = 2 * Frames;

using Buffer = std::vector<std::int16_t>;

// The generator written out again, to check the renderer against.
struct ReferenceNoise {
  std::uint32_t state = NoiseStartState;
  int next() {
    state = (state & 0xFFFF) * 19584 + (state >> 16);
    return static_cast<int>(state & 0xFFFF);
  }
};

Buffer render(Rig& s, RenderRequest request, Buffer b = Buffer(Values, 0)) {
  renderNoise(s.chains, b.data(), request, static_cast<int>(b.size()));
  return b;
}

// Every render state starts its generator at NoiseStartState.
class NoiseTest : public ::testing::Test {};

} // namespace

TEST_F(NoiseTest, GeneratorSequenceFromTheStartState) {
  const int first[] = {1050, 57003, 6841, 35594, 34044};
  std::uint32_t state = NoiseStartState;
  for (const int v : first)
    EXPECT_EQ(nextNoise(state), v);
  ReferenceNoise r;
  for (int i = 0; i < 5; ++i)
    r.next();
  EXPECT_EQ(state, r.state);
  for (int i = 0; i < 100000; ++i) {
    const int v = nextNoise(state);
    ASSERT_EQ(v, r.next());
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 65535);
  }
}

TEST_F(NoiseTest, FirstFrameWithEmptyChainsAndUnityGain) {
  Rig s;
  s.start();
  const Buffer b = render(s, RenderRequest::fresh());
  EXPECT_EQ(b[0], -15859); // round((1050 - 32768) / 2)
  EXPECT_EQ(b[1], -15859);
}

// Without filters every sample is the noise value times the gain, limited,
// halved and rounded to even.
TEST_F(NoiseTest, EmptyChainsGiveScaledNoise) {
  for (const double decibels : {0.0, -6.0, 10.0 * std::log10(4.0)}) {
    Rig s;
    s.amp = makeAmplitude({{0.0, decibels}});
    s.start();
    const Buffer b = render(s, RenderRequest::fresh());
    const double gain = std::pow(10.0, decibels / 10.0);
    ReferenceNoise r;
    for (int i = 0; i < Frames; ++i) {
      const std::int16_t expected = referenceSample((r.next() - 32768) * gain);
      ASSERT_EQ(b[2 * i], expected) << decibels << " frame " << i;
      ASSERT_EQ(b[2 * i + 1], expected) << decibels << " frame " << i;
    }
  }
}

TEST_F(NoiseTest, GainOfFourOnAFullScaleSampleIsLimited) {
  Rig s;
  s.amp = makeAmplitude({{0.0, 10.0 * std::log10(4.0)}});
  s.start();
  const Buffer b = render(s, RenderRequest::fresh());
  // The first value, 1050, is nearly full scale downward.
  EXPECT_EQ(b[0], -16380);
  ReferenceNoise r;
  bool sawTop = false;
  for (int i = 0; i < Frames; ++i)
    if (r.next() - 32768 > 8190) {
      EXPECT_EQ(b[2 * i], 16380);
      sawTop = true;
    }
  EXPECT_TRUE(sawTop);
}

TEST_F(NoiseTest, NonNumericSamplesAreStoredAsTheLowerLimit) {
  Rig s;
  s.amp = makeAmplitude({{0.0, std::nan("")}});
  s.start();
  const Buffer b = render(s, RenderRequest::fresh());
  for (const std::int16_t v : b)
    ASSERT_EQ(v, -16380);
}

// A low-pass with constant curves and a constant amplitude, computed here
// straight from the formulas: the renderer must agree bit for bit.
TEST_F(NoiseTest, LowPassMatchesAnIndependentComputation) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::LowPass, {{0.0, 1200.0}}, {{0.0, 70.0}}));
  s.amp = makeAmplitude({{0.0, 3.0}});
  s.start(1.234);
  Buffer b(3 * Values);
  renderNoise(s.chains, b.data(), RenderRequest::fresh(), static_cast<int>(b.size()));

  const double w = 2.0 * std::numbers::pi * 1200.0 / 44100.0;
  const double sn = std::sin(w), cs = std::cos(w);
  const double d = 1.0 - 70.0 / 100.0;
  const double alpha = sn / (3.0 * (d * d * d));
  const double a0 = 1.0 + alpha;
  const double b0 = (1.0 - cs) / (2.0 * a0), b1 = (1.0 - cs) / a0, b2 = b0;
  const double a1 = -2.0 * cs / a0, a2 = (1.0 - alpha) / a0;
  const double gain = std::pow(10.0, 3.0 / 10.0);
  double z1 = 0.0, z2 = 0.0;
  ReferenceNoise r;
  for (int i = 0; i < 3 * Frames; ++i) {
    const double x = r.next() - 32768;
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    const std::int16_t expected = referenceSample(y * gain);
    ASSERT_EQ(b[2 * i], expected) << i;
    ASSERT_EQ(b[2 * i + 1], expected) << i;
  }
}

namespace {

// The frame algorithm one sample at a time, fed by the generator: one
// value a frame, the same in both channels.
void renderGeneratorFrameByFrame(RenderChains& c, std::int16_t* b, int frameCount) {
  renderFrameByFrame(c, b, frameCount, [&c](double& left, double& right) {
    left = right = nextNoise(c.noise) - 32768;
  });
}

} // namespace

// Copies whose blocks end at different frames (other steps, seeks to other
// times) against the frame-by-frame algorithm.
TEST_F(NoiseTest, RenderEqualsTheFrameByFrameAlgorithm) {
  const auto prepare = [](Rig& s) {
    addMixedFilters(s);
    s.filters[0]->setStep(0.011);
    s.filters[1]->setStep(0.007);
    s.filters[4]->setStep(0.0005);
    s.amp->setStep(0.013);
    s.start(0.0);
    s.chains.leftChain[2]->seek(0.0031);
    s.chains.rightChain[2]->seek(0.0031);
    s.chains.leftChain[5]->seek(-0.0042);
    s.chains.rightChain[5]->seek(-0.0042);
  };
  Rig fast;
  prepare(fast);
  Buffer got(3 * Values);
  renderNoise(fast.chains, got.data(), RenderRequest::fresh(), 3 * Values);

  Rig slow;
  prepare(slow);
  Buffer expected(3 * Values);
  renderGeneratorFrameByFrame(slow.chains, expected.data(), 3 * Frames);
  EXPECT_EQ(got, expected);

  // Mixing: skip, then fade from the old content.
  const int skip = 1234;
  const Buffer old = oldContent(Values);
  const Buffer mixed = render(fast, RenderRequest::keepFirst(skip), old);
  skipFrameByFrame(slow.chains, skip);
  Buffer incoming(Values - 2 * skip);
  renderGeneratorFrameByFrame(slow.chains, incoming.data(), Frames - skip);
  EXPECT_EQ(mixed, faded(old, incoming, skip, 0.0));

  // Mixing: a fade that started in the previous buffer, at weight 100/256.
  const Buffer continued = render(fast, RenderRequest::fadeFrom(100 / 256.0), old);
  Buffer fresh(Values);
  renderGeneratorFrameByFrame(slow.chains, fresh.data(), Frames);
  EXPECT_EQ(continued, faded(old, fresh, 0, 100 / 256.0));
  for (std::size_t j = 0; j < fast.chains.leftChain.size(); ++j) {
    EXPECT_EQ(fast.chains.leftChain[j]->z1(), slow.chains.leftChain[j]->z1());
    EXPECT_EQ(fast.chains.rightChain[j]->counter(), slow.chains.rightChain[j]->counter());
    EXPECT_EQ(fast.chains.rightChain[j]->coef(3), slow.chains.rightChain[j]->coef(3));
  }
}

TEST_F(NoiseTest, LeftAndRightAreEqualInEveryFrame) {
  Rig s;
  addMixedFilters(s);
  s.start(0.05);
  for (int pass = 0; pass < 4; ++pass) {
    const Buffer b = render(s, RenderRequest::fresh());
    for (int i = 0; i < Frames; ++i)
      ASSERT_EQ(b[2 * i], b[2 * i + 1]) << pass << " " << i;
  }
}

// One long fresh render against the same frames rendered in pieces of
// assorted sizes: consecutive calls continue without a seam.
TEST_F(NoiseTest, FreshRenderInPiecesEqualsOneCall) {
  const int total = 3 * Frames;
  Rig whole;
  addMixedFilters(whole);
  whole.start(0.0123);
  Buffer expected(2 * total);
  renderNoise(whole.chains, expected.data(), RenderRequest::fresh(), 2 * total);

  Rig pieces;
  addMixedFilters(pieces);
  pieces.start(0.0123);
  Buffer got(2 * total);
  const int sizes[] = {1, 2, 439, 440, 441, 442, 1000, 7, 8192, 3};
  int done = 0;
  for (int k = 0; done < total; ++k) {
    const int size = std::min(sizes[k % std::size(sizes)], total - done);
    renderNoise(pieces.chains, got.data() + 2 * done, RenderRequest::fresh(), 2 * size);
    done += size;
  }
  EXPECT_EQ(got, expected);
}

// A fade from weight 1 leaves nothing of the old content, and a splice
// that ended before the buffer renders it fresh.
TEST_F(NoiseTest, RequestsWithoutOldContentAllRenderFresh) {
  Buffer reference;
  const struct {
    RenderRequest request;
    const char* what;
  } cases[] = {{RenderRequest::fresh(), "fresh"},
               {RenderRequest::spliceAt(-257), "a splice ended"},
               {RenderRequest::fadeFrom(1.0), "a fade from weight 1"},
               {RenderRequest::spliceAt(-256), "a splice at its last faded frame"}};
  for (const auto& c : cases) {
    Rig s;
    addMixedFilters(s);
    s.start(0.2);
    const Buffer b = render(s, c.request, oldContent(Values));
    if (reference.empty())
      reference = b;
    EXPECT_EQ(b, reference) << c.what;
  }
}

// The splice frames of a buffer name the requests: frames kept and a whole
// fade after a splice ahead, a fade under way at its weight after one that
// began before the buffer, and fresh frames once a fade is over.
TEST(RenderRequest, SpliceFramesNameTheRequests) {
  const struct {
    int frame;
    RenderRequest request;
  } cases[] = {{1, {1, 0.0}},
               {5000, {5000, 0.0}},
               {0, {0, 0.0}},
               {-1, {0, 1 / 256.0}},
               {-100, {0, 100 / 256.0}},
               {-256, {0, 1.0}},
               {-257, {0, RenderRequest::NoFade}},
               {-32000, {0, RenderRequest::NoFade}}};
  for (const auto& c : cases)
    EXPECT_EQ(RenderRequest::spliceAt(c.frame), c.request) << c.frame;
  EXPECT_EQ(RenderRequest::keepFirst(7), (RenderRequest{7, 0.0}));
  EXPECT_EQ(RenderRequest::fadeFrom(0.25), (RenderRequest{0, 0.25}));
  EXPECT_EQ(RenderRequest::fresh(), (RenderRequest{0, RenderRequest::NoFade}));
}

// A fade from the old content from the first frame on, at the weight asked.
TEST_F(NoiseTest, FadeFromTheOldContent) {
  for (const int count : {0, -1, -128, -255}) {
    Rig fresh;
    addMixedFilters(fresh);
    fresh.start(0.1);
    const Buffer incoming = render(fresh, RenderRequest::fresh());

    Rig mixed;
    addMixedFilters(mixed);
    mixed.start(0.1);
    const Buffer old = oldContent(Values);
    const Buffer b = render(mixed, RenderRequest::fadeFrom(-count / 256.0), old);

    EXPECT_EQ(b, faded(old, incoming, 0, -count / 256.0)) << count;
    // From weight 0 frame 0 is all old content and frame 256 all new.
    if (count == 0) {
      EXPECT_EQ(b[0], old[0]);
      EXPECT_EQ(b[512], incoming[512]);
      EXPECT_NE(b[510], incoming[510]);
    }
  }
}

// Frames kept at the start: the buffer keeps them, only the
// interpolation of filters and gain moves on (no noise is drawn, the filter
// states stay), then the fade runs over 257 frames.
TEST_F(NoiseTest, SkipThenFade) {
  const int skip = 1000;
  Rig ref;
  addMixedFilters(ref);
  ref.start(0.3);
  skipFrameByFrame(ref.chains, skip);
  Buffer incoming(Values - 2 * skip);
  renderNoise(ref.chains, incoming.data(), RenderRequest::fresh(),
              static_cast<int>(incoming.size()));

  Rig s;
  addMixedFilters(s);
  s.start(0.3);
  const Buffer old = oldContent(Values);
  const Buffer b = render(s, RenderRequest::keepFirst(skip), old);
  EXPECT_EQ(b, faded(old, incoming, skip, 0.0));
  // Only the rendered frames drew noise values.
  std::uint32_t expected = NoiseStartState;
  for (int i = skip; i < Frames; ++i)
    nextNoise(expected);
  EXPECT_EQ(s.chains.noise, expected);
}

TEST_F(NoiseTest, SkippingAWholeBufferOnlyAdvances) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  (void)render(s, RenderRequest::fresh());
  const std::uint32_t state = s.chains.noise;
  std::vector<double> z;
  std::vector<double> times;
  for (const auto* chain : {&s.chains.leftChain, &s.chains.rightChain})
    for (const auto& f : *chain) {
      z.push_back(f->z1());
      z.push_back(f->z2());
      times.push_back(f->currentTime());
    }
  const double gainTime = s.chains.gainCopy->currentTime();

  const Buffer old = oldContent(Values);
  const Buffer b = render(s, RenderRequest::keepFirst(Frames), old);
  EXPECT_EQ(b, old);
  EXPECT_EQ(s.chains.noise, state);
  std::size_t zi = 0, ti = 0;
  for (const auto* chain : {&s.chains.leftChain, &s.chains.rightChain})
    for (const auto& f : *chain) {
      EXPECT_EQ(f->z1(), z[zi++]);
      EXPECT_EQ(f->z2(), z[zi++]);
      EXPECT_NEAR(f->currentTime(), times[ti++] + Frames / 44100.0, 1e-9);
    }
  EXPECT_NEAR(s.chains.gainCopy->currentTime(), gainTime + Frames / 44100.0, 1e-9);
}

TEST_F(NoiseTest, OddValueCountRendersWholeFramesOnly) {
  Rig s;
  s.start();
  Buffer b(5, 777);
  renderNoise(s.chains, b.data(), RenderRequest::fresh(), 5);
  EXPECT_EQ(b[0], -15859);
  EXPECT_EQ(b[4], 777);
  renderNoise(s.chains, b.data(), RenderRequest::fresh(), 0);
  renderNoise(s.chains, b.data(), RenderRequest::fresh(), -4);
  EXPECT_EQ(b[4], 777);
}

TEST_F(NoiseTest, ChainsThatCannotRenderAreRefused) {
  Rig s;
  addMixedFilters(s);
  s.start();
  Buffer b(Values);
  RenderChains noGain;
  EXPECT_THROW(renderNoise(noGain, b.data(), RenderRequest::fresh(), Values),
               std::invalid_argument);
  s.chains.rightChain.pop_back();
  EXPECT_THROW(renderNoise(s.chains, b.data(), RenderRequest::fresh(), Values),
               std::invalid_argument);
  EXPECT_EQ(s.chains.noise, NoiseStartState);
}

TEST(RenderChains, CopiesShareTheDocumentCurves) {
  Rig s;
  addMixedFilters(s);
  std::vector<Filter*> plain;
  for (const auto& f : s.filters)
    plain.push_back(f.get());
  for (int form = 0; form < 2; ++form) {
    RenderChains chains =
        form == 0 ? RenderChains::make(s.filters, *s.amp) : RenderChains::make(plain, *s.amp);
    ASSERT_EQ(chains.leftChain.size(), s.filters.size());
    ASSERT_EQ(chains.rightChain.size(), s.filters.size());
    for (std::size_t j = 0; j < s.filters.size(); ++j)
      for (const auto* chain : {&chains.leftChain, &chains.rightChain}) {
        const Filter& copy = *(*chain)[j];
        EXPECT_FALSE(copy.ownsCurves());
        EXPECT_EQ(copy.type(), s.filters[j]->type());
        EXPECT_NE(&copy, s.filters[j].get());
        for (int i = 0; i < 3; ++i)
          EXPECT_EQ(&copy.curve(i), &s.filters[j]->curve(i));
      }
    ASSERT_TRUE(chains.gainCopy);
    EXPECT_EQ(&chains.gainCopy->curve(0), &s.amp->curve(0));
    EXPECT_EQ(chains.gainCopy->type(), FilterType::Amplitude);
    chains.clear();
    EXPECT_TRUE(chains.leftChain.empty());
    EXPECT_FALSE(chains.gainCopy);
  }
  // The document's curves outlive the copies.
  EXPECT_GT(s.filters[0]->curve(0).count(), 0);
}

TEST(RenderChains, SeekChainsSeeksEveryCopyAndTheGain) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  seekChains(s.chains, 0.1234);
  for (const auto* chain : {&s.chains.leftChain, &s.chains.rightChain})
    for (const auto& f : *chain) {
      EXPECT_NEAR(f->time(), 0.12, 1e-12);
      EXPECT_EQ(f->counter(), 150); // round(0.0034 * 44100) = round(149.94)
    }
  EXPECT_NEAR(s.chains.gainCopy->time(), 0.12, 1e-12);
  EXPECT_EQ(s.chains.gainCopy->counter(), 150);
  EXPECT_NEAR(s.chains.gainCopy->param(0), curveValueAt(s.amp->curve(0), 0.1234), 1e-3);
  // Left and right copies of a filter see the same coefficients.
  for (std::size_t j = 0; j < s.filters.size(); ++j)
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(s.chains.leftChain[j]->coef(k), s.chains.rightChain[j]->coef(k));
}

TEST(RenderChains, CurveEditsReachTheCopies) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::LowPass, {{0.0, 1000.0}}, {{0.0, 50.0}}));
  s.start(0.0);
  EXPECT_EQ(s.chains.leftChain[0]->param(0), 1000.0);
  s.filters[0]->curve(0).nodes(0).y = 2500.0;
  seekChains(s.chains, 0.0);
  EXPECT_EQ(s.chains.leftChain[0]->param(0), 2500.0);
  EXPECT_EQ(s.chains.rightChain[0]->param(0), 2500.0);
  CoefSet expected;
  s.filters[0]->calcCoefs({2500.0, 50.0, 0.0}, expected);
  EXPECT_EQ(s.chains.leftChain[0]->coef(1), expected.b1);
}

namespace {

// The mixed chain with filters whose blocks end at other frames, an odd
// count of filters, and still sections.
void prepareVaried(Rig& s, double time) {
  addMixedFilters(s);
  s.filters.push_back(makeFilter(FilterType::Notch, {{0.0, 11025.0}}, {{0.0, 40.0}}));
  s.filters.push_back(makeFilter(FilterType::Peak, {{0.0, 900.0}}, {{0.0, 50.0}}, {{0.0, 2.0}}));
  s.filters.push_back(
      makeFilter(FilterType::LowPass, {{0.0, 7000.0}, {0.5, 900.0}}, {{0.0, 30.0}}));
  s.filters[0]->setStep(0.011);
  s.filters[1]->setStep(0.007);
  s.filters[4]->setStep(0.0005);
  s.amp->setStep(0.013);
  s.start(time);
}

void expectSameStates(const RenderChains& got, const RenderChains& want, const char* when) {
  for (std::size_t j = 0; j < want.leftChain.size(); ++j) {
    EXPECT_TRUE(got.leftChain[j]->sameRenderState(*want.leftChain[j])) << when << " left " << j;
    EXPECT_TRUE(got.rightChain[j]->sameRenderState(*want.rightChain[j])) << when << " right " << j;
  }
  EXPECT_TRUE(got.gainCopy->sameRenderState(*want.gainCopy)) << when;
  EXPECT_EQ(got.noise, want.noise) << when;
}

} // namespace

// Both channels carry one signal, so the renderer computes the left chain
// once and hands each right copy the left copy's state: every right copy
// must then stand exactly where a second pass would have left it, through
// fresh buffers, skips and fades.
TEST_F(NoiseTest, TheRightChainEndsInTheTwoPassState) {
  Rig fast, slow;
  prepareVaried(fast, 0.0137);
  prepareVaried(slow, 0.0137);
  ASSERT_EQ(fast.filters.size() % 2, 1u);
  ASSERT_TRUE(fast.filters[8]->curve(0).count() == 1);

  Buffer got(3 * Values), want(3 * Values);
  renderNoise(fast.chains, got.data(), RenderRequest::fresh(), 3 * Values);
  renderGeneratorFrameByFrame(slow.chains, want.data(), 3 * Frames);
  EXPECT_EQ(got, want);
  expectSameStates(fast.chains, slow.chains, "fresh");

  const Buffer old = oldContent(Values);
  const int skip = 2345;
  const Buffer mixed = render(fast, RenderRequest::keepFirst(skip), old);
  skipFrameByFrame(slow.chains, skip);
  Buffer incoming(Values - 2 * skip);
  renderGeneratorFrameByFrame(slow.chains, incoming.data(), Frames - skip);
  EXPECT_EQ(mixed, faded(old, incoming, skip, 0.0));
  expectSameStates(fast.chains, slow.chains, "skip and fade");

  seekChains(fast.chains, 0.4321);
  seekChains(slow.chains, 0.4321);
  const Buffer continued = render(fast, RenderRequest::fadeFrom(37 / 256.0), old);
  Buffer fresh(Values);
  renderGeneratorFrameByFrame(slow.chains, fresh.data(), Frames);
  EXPECT_EQ(continued, faded(old, fresh, 0, 37 / 256.0));
  expectSameStates(fast.chains, slow.chains, "after a seek");
}

// Chains whose states differ take two passes: here the right copies are
// sought elsewhere, so the channels differ, each as the frame-by-frame
// algorithm has it.
TEST_F(NoiseTest, ChainsInDifferentStatesRenderInTwoPasses) {
  const auto prepare = [](Rig& s) {
    prepareVaried(s, 0.05);
    for (const auto& f : s.chains.rightChain)
      f->seek(0.2);
  };
  Rig fast, slow;
  prepare(fast);
  prepare(slow);
  Buffer got(2 * Values), want(2 * Values);
  renderNoise(fast.chains, got.data(), RenderRequest::fresh(), 2 * Values);
  renderGeneratorFrameByFrame(slow.chains, want.data(), 2 * Frames);
  EXPECT_EQ(got, want);
  int differing = 0;
  for (int i = 0; i < 2 * Frames; ++i)
    differing += got[2 * i] != got[2 * i + 1];
  EXPECT_GT(differing, Frames);
  expectSameStates(fast.chains, slow.chains, "two passes");
}

// The unrounded values come from the same loop: for every length of chain
// (no section, one, a pair, pairs and one alone), mirrored and in two
// passes, each value rounds to the sample renderNoise stores, and both
// renders leave the chains and the generator alike.
TEST_F(NoiseTest, ValuesRoundToTheStoredSamples) {
  const auto prepare = [](Rig& s, std::size_t length, bool twoPasses) {
    prepareVaried(s, 0.05);
    s.filters.resize(length);
    s.start(0.05);
    if (twoPasses)
      for (const auto& f : s.chains.rightChain)
        f->seek(0.2);
  };
  for (const std::size_t length : {0u, 1u, 2u, 5u, 11u}) {
    for (const bool twoPasses : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << " sections, two passes " << twoPasses);
      Rig stored, valued;
      prepare(stored, length, twoPasses);
      prepare(valued, length, twoPasses);
      Buffer samples(2 * Values);
      renderNoise(stored.chains, samples.data(), RenderRequest::fresh(), 2 * Values);
      // In pieces that end inside runs.
      std::vector<double> v(samples.size());
      constexpr int piece = 1000;
      for (int first = 0; first < 2 * Frames; first += piece)
        renderNoiseValues(valued.chains, v.data() + 2 * first, std::min(piece, 2 * Frames - first));
      int fractional = 0;
      for (std::size_t i = 0; i < v.size(); ++i) {
        ASSERT_EQ(static_cast<std::int16_t>(std::nearbyint(v[i])), samples[i]) << "value " << i;
        fractional += v[i] != std::nearbyint(v[i]);
      }
      EXPECT_GT(fractional, Frames);
      expectSameStates(valued.chains, stored.chains, "values");
    }
  }
}

// With headroom the values are those of the limited render wherever the
// limit holds nothing, and beyond it where it does, on the same side; the
// chains and the generator move on alike. Samples that are no finite number
// (a gain that overflows, times noise or a zero) go where the limit puts
// them in both.
TEST_F(NoiseTest, HeadroomValuesPassTheLimitAndOnlyThere) {
  const auto prepare = [](Rig& s, std::size_t length, bool twoPasses, double ampDb) {
    prepareVaried(s, 0.05);
    s.filters.resize(length);
    s.amp = makeAmplitude({{0.0, ampDb}, {0.3, ampDb - 12.0}});
    s.start(0.05);
    if (twoPasses)
      for (const auto& f : s.chains.rightChain)
        f->seek(0.2);
  };
  for (const double ampDb : {12.0, 4000.0}) {
    for (const std::size_t length : {0u, 2u, 5u}) {
      for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << ampDb << " dB, " << length << " sections, two passes " << twoPasses);
        Rig limited, headroom;
        prepare(limited, length, twoPasses, ampDb);
        prepare(headroom, length, twoPasses, ampDb);
        std::vector<double> l(2 * Values), h(2 * Values);
        renderNoiseValues(limited.chains, l.data(), 2 * Frames);
        constexpr int piece = 1000;
        for (int first = 0; first < 2 * Frames; first += piece)
          renderNoiseValues(headroom.chains, h.data() + 2 * first,
                            std::min(piece, 2 * Frames - first), ValueRange::Headroom);
        int beyond = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
          if (std::abs(l[i]) < 16380.0) {
            ASSERT_EQ(h[i], l[i]) << "value " << i;
            continue;
          }
          ASSERT_EQ(std::abs(l[i]), 16380.0) << "value " << i;
          ASSERT_GE(h[i] * l[i], 16380.0 * 16380.0) << "value " << i;
          beyond += std::abs(h[i]) > 16380.0;
        }
        if (ampDb > 1000.0)
          EXPECT_EQ(h, l); // every sample infinite or a non-number
        else
          EXPECT_GT(beyond, Frames / 10);
        expectSameStates(headroom.chains, limited.chains, "headroom");
      }
    }
  }
}

// Still sections whose coefficients hold -0.0 (a band-pass at 0 Hz, a
// high-pass held at half the rate) keep interpolating, since adding a zero
// increment turns -0.0 into 0.0: their state stays bit for bit that of the
// frame-by-frame algorithm.
TEST_F(NoiseTest, StillSectionsWithNegativeZeroCoefficientsKeepEveryBit) {
  const auto prepare = [](Rig& s) {
    s.filters.push_back(makeFilter(FilterType::BandPass, {{0.0, 0.0}}, {{0.0, 30.0}}));
    s.filters.push_back(makeFilter(FilterType::HighPass, {{0.0, 30000.0}}, {{0.0, 30.0}}));
    s.filters.push_back(makeFilter(FilterType::BandPass, {{0.0, -10.0}}, {{0.0, 30.0}}));
    s.start(0.003);
  };
  Rig fast, slow;
  prepare(fast);
  prepare(slow);
  Buffer got(Values), want(Values);
  renderNoise(fast.chains, got.data(), RenderRequest::fresh(), Values);
  renderGeneratorFrameByFrame(slow.chains, want.data(), Frames);
  EXPECT_EQ(got, want);
  expectSameStates(fast.chains, slow.chains, "still sections");
}

} // namespace quellora
