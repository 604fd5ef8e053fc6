#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <string>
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
    s.chains.plans[2].seek(0.0031);
    s.chains.plans[5].seek(-0.0042);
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
  for (std::size_t j = 0; j < fast.chains.plans.size(); ++j) {
    EXPECT_EQ(fast.chains.sections[j].left.z1, slow.chains.sections[j].left.z1);
    EXPECT_EQ(fast.chains.plans[j].counter(), slow.chains.plans[j].counter());
    EXPECT_EQ(fast.chains.plans[j].coef(3), slow.chains.plans[j].coef(3));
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
  const std::vector<SectionPair> sections = s.chains.sections;
  std::vector<double> times;
  for (const FilterPlan& plan : s.chains.plans)
    times.push_back(plan.currentTime());
  const double gainTime = s.chains.gainPlan->currentTime();

  const Buffer old = oldContent(Values);
  const Buffer b = render(s, RenderRequest::keepFirst(Frames), old);
  EXPECT_EQ(b, old);
  EXPECT_EQ(s.chains.noise, state);
  for (std::size_t j = 0; j < s.chains.plans.size(); ++j) {
    EXPECT_EQ(s.chains.sections[j].left.z1, sections[j].left.z1);
    EXPECT_EQ(s.chains.sections[j].left.z2, sections[j].left.z2);
    EXPECT_NEAR(s.chains.plans[j].currentTime(), times[j] + Frames / 44100.0, 1e-9);
  }
  EXPECT_NEAR(s.chains.gainPlan->currentTime(), gainTime + Frames / 44100.0, 1e-9);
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
  s.chains.sections.pop_back();
  EXPECT_THROW(renderNoise(s.chains, b.data(), RenderRequest::fresh(), Values),
               std::invalid_argument);
  EXPECT_EQ(s.chains.noise, NoiseStartState);
}

TEST(RenderChains, PlansReadTheDocumentCurves) {
  Rig s;
  addMixedFilters(s);
  std::vector<Filter*> plain;
  for (const auto& f : s.filters)
    plain.push_back(f.get());
  for (int form = 0; form < 2; ++form) {
    RenderChains chains =
        form == 0 ? RenderChains::make(s.filters, *s.amp) : RenderChains::make(plain, *s.amp);
    ASSERT_EQ(chains.plans.size(), s.filters.size());
    ASSERT_EQ(chains.sections.size(), s.filters.size());
    EXPECT_FALSE(chains.channelsApart);
    for (std::size_t j = 0; j < s.filters.size(); ++j) {
      const FilterPlan& plan = chains.plans[j];
      EXPECT_EQ(plan.type(), s.filters[j]->type());
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(plan.curveNodes(i), &s.filters[j]->curve(i).nodeList());
      EXPECT_EQ(chains.sections[j].left.z1, 0.0);
      EXPECT_EQ(chains.sections[j].right.z2, 0.0);
    }
    ASSERT_TRUE(chains.gainPlan);
    EXPECT_EQ(chains.gainPlan->curveNodes(0), &s.amp->curve(0).nodeList());
    EXPECT_EQ(chains.gainPlan->type(), FilterType::Amplitude);
    chains.clear();
    EXPECT_TRUE(chains.plans.empty());
    EXPECT_TRUE(chains.sections.empty());
    EXPECT_FALSE(chains.gainPlan);
  }
  // The document's curves outlive the plans.
  EXPECT_GT(s.filters[0]->curve(0).count(), 0);
}

TEST(RenderChains, SeekChainsSeeksEveryPlanAndTheGain) {
  Rig s;
  addMixedFilters(s);
  s.start(0.0);
  seekChains(s.chains, 0.1234);
  for (const FilterPlan& plan : s.chains.plans) {
    EXPECT_NEAR(plan.time(), 0.12, 1e-12);
    EXPECT_EQ(plan.counter(), 150); // round(0.0034 * 44100) = round(149.94)
  }
  EXPECT_NEAR(s.chains.gainPlan->time(), 0.12, 1e-12);
  EXPECT_EQ(s.chains.gainPlan->counter(), 150);
  EXPECT_NEAR(s.chains.gainPlan->param(0), curveValueAt(s.amp->curve(0), 0.1234), 1e-3);
}

TEST(RenderChains, CurveEditsReachThePlans) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::LowPass, {{0.0, 1000.0}}, {{0.0, 50.0}}));
  s.start(0.0);
  EXPECT_EQ(s.chains.plans[0].param(0), 1000.0);
  s.filters[0]->curve(0).nodes(0).y = 2500.0;
  seekChains(s.chains, 0.0);
  EXPECT_EQ(s.chains.plans[0].param(0), 2500.0);
  CoefSet expected;
  s.filters[0]->calcCoefs({2500.0, 50.0, 0.0}, expected);
  EXPECT_EQ(s.chains.plans[0].coef(1), expected.b1);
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

std::uint64_t bitsOf(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// Everything of the chains a render moves that can be seen from outside
// (block positions, coefficients, parameters, section states of the
// channels in use, the generator) equals Want's bit for bit.
void expectSameStates(const RenderChains& got, const RenderChains& want, const char* when) {
  const auto samePlan = [&](const FilterPlan& a, const FilterPlan& b, const std::string& what) {
    EXPECT_EQ(a.counter(), b.counter()) << when << what;
    EXPECT_EQ(bitsOf(a.time()), bitsOf(b.time())) << when << what;
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(bitsOf(a.coef(k)), bitsOf(b.coef(k))) << when << what << " coefficient " << k;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(bitsOf(a.param(k)), bitsOf(b.param(k))) << when << what << " parameter " << k;
  };
  ASSERT_EQ(got.plans.size(), want.plans.size()) << when;
  EXPECT_EQ(got.channelsApart, want.channelsApart) << when;
  for (std::size_t j = 0; j < want.plans.size(); ++j) {
    samePlan(got.plans[j], want.plans[j], " plan " + std::to_string(j));
    const SectionPair &g = got.sections[j], &w = want.sections[j];
    EXPECT_EQ(bitsOf(g.left.z1), bitsOf(w.left.z1)) << when << " left " << j;
    EXPECT_EQ(bitsOf(g.left.z2), bitsOf(w.left.z2)) << when << " left " << j;
    if (want.channelsApart) {
      EXPECT_EQ(bitsOf(g.right.z1), bitsOf(w.right.z1)) << when << " right " << j;
      EXPECT_EQ(bitsOf(g.right.z2), bitsOf(w.right.z2)) << when << " right " << j;
    }
  }
  samePlan(*got.gainPlan, *want.gainPlan, " gain");
  EXPECT_EQ(got.noise, want.noise) << when;
}

} // namespace

// One plan per filter moves for both channels, through fresh buffers,
// skips and fades, the frame-by-frame algorithm's way, with the channels
// together and apart.
TEST_F(NoiseTest, OnePlanServesBothChannels) {
  for (const double width : {0.0, 0.7}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Rig fast, slow;
    fast.source.width = slow.source.width = width;
    prepareVaried(fast, 0.0137);
    prepareVaried(slow, 0.0137);
    ASSERT_EQ(fast.filters.size() % 2, 1u);

    Buffer got(3 * Values), want(3 * Values);
    renderNoise(fast.chains, got.data(), RenderRequest::fresh(), 3 * Values);
    renderFrameByFrame(slow.chains, want.data(), 3 * Frames, [&slow](double& l, double& r) {
      slow.chains.source.nextFrame(slow.chains.noise, l, r);
    });
    EXPECT_EQ(got, want);
    expectSameStates(fast.chains, slow.chains, "fresh");
    int differing = 0;
    for (int i = 0; i < 3 * Frames; ++i)
      differing += got[2 * i] != got[2 * i + 1];
    if (width == 0.0)
      EXPECT_EQ(differing, 0);
    else
      EXPECT_GT(differing, Frames);

    const Buffer old = oldContent(Values);
    const int skip = 2345;
    const Buffer mixed = render(fast, RenderRequest::keepFirst(skip), old);
    skipFrameByFrame(slow.chains, skip);
    Buffer incoming(Values - 2 * skip);
    renderFrameByFrame(slow.chains, incoming.data(), Frames - skip, [&slow](double& l, double& r) {
      slow.chains.source.nextFrame(slow.chains.noise, l, r);
    });
    EXPECT_EQ(mixed, faded(old, incoming, skip, 0.0));
    expectSameStates(fast.chains, slow.chains, "skip and fade");
  }
}

// A source given a width takes the right states apart, each starting where
// its left one stands, and a mono source again leaves them: the right
// channel then follows the left one.
TEST_F(NoiseTest, AWidthTakesTheRightStatesApartFromTheLeft) {
  Rig s;
  prepareVaried(s, 0.05);
  (void)render(s, RenderRequest::fresh());
  EXPECT_FALSE(s.chains.channelsApart);
  std::vector<SectionPair> before = s.chains.sections;
  s.chains.source.change({SourceColor::White, 0.5});
  renderNoise(s.chains, nullptr, RenderRequest::fresh(), 0);
  ASSERT_TRUE(s.chains.channelsApart);
  for (std::size_t j = 0; j < before.size(); ++j) {
    EXPECT_EQ(bitsOf(s.chains.sections[j].right.z1), bitsOf(before[j].left.z1)) << j;
    EXPECT_EQ(bitsOf(s.chains.sections[j].right.z2), bitsOf(before[j].left.z2)) << j;
    EXPECT_EQ(bitsOf(s.chains.sections[j].left.z1), bitsOf(before[j].left.z1)) << j;
  }
  Buffer b = render(s, RenderRequest::fresh());
  int differing = 0;
  for (int i = 0; i < Frames; ++i)
    differing += b[2 * i] != b[2 * i + 1];
  EXPECT_GT(differing, Frames / 2);

  s.chains.source.change({});
  b = render(s, RenderRequest::fresh());
  EXPECT_FALSE(s.chains.channelsApart);
  for (int i = 0; i < Frames; ++i)
    ASSERT_EQ(b[2 * i], b[2 * i + 1]) << i;
}

// New chains over the same filters that take each filter's state, the
// gain's, the generator's and the source's from the old ones go on exactly
// as the old ones would have; a filter at another index takes the state of
// the one it was, and plans of another type, step or rate take nothing.
TEST_F(NoiseTest, NewChainsTakeEachFiltersStateFromTheOld) {
  for (const double width : {0.0, 0.6}) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    Rig s;
    s.source.width = width;
    prepareVaried(s, 0.2);
    (void)render(s, RenderRequest::keepFirst(1234), oldContent(Values));
    const Buffer played = render(s, RenderRequest::fresh());

    Rig t;
    t.source.width = width;
    prepareVaried(t, 0.2);
    (void)render(t, RenderRequest::keepFirst(1234), oldContent(Values));
    // Chains over the same filters, sought elsewhere and in another state.
    RenderChains next = RenderChains::make(t.filters, *t.amp, 77, t.source);
    seekChains(next, 3.0);
    for (int j = 0; j < static_cast<int>(t.filters.size()); ++j)
      ASSERT_TRUE(next.takeFilterState(j, t.chains, j)) << j;
    ASSERT_TRUE(next.takeGainState(t.chains));
    next.takeNoiseState(t.chains);
    Buffer got(Values);
    renderNoise(next, got.data(), RenderRequest::fresh(), Values);
    EXPECT_EQ(got, played);
    expectSameStates(next, s.chains, "after the take");
  }

  Rig s;
  prepareVaried(s, 0.2);
  (void)render(s, RenderRequest::fresh());
  // The list without filter 0: filter J + 1 of the old chains is J here.
  std::vector<Filter*> rest;
  for (std::size_t j = 1; j < s.filters.size(); ++j)
    rest.push_back(s.filters[j].get());
  RenderChains next = RenderChains::make(rest, *s.amp);
  for (int j = 0; j < static_cast<int>(rest.size()); ++j) {
    ASSERT_TRUE(next.takeFilterState(j, s.chains, j + 1));
    EXPECT_EQ(next.plans[j].counter(), s.chains.plans[j + 1].counter());
    EXPECT_EQ(bitsOf(next.plans[j].coef(1)), bitsOf(s.chains.plans[j + 1].coef(1)));
    EXPECT_EQ(bitsOf(next.sections[j].left.z1), bitsOf(s.chains.sections[j + 1].left.z1));
  }
  // Filter 0 is a low-pass, filter 1 a peak; indices out of range.
  EXPECT_FALSE(next.takeFilterState(0, s.chains, 0));
  EXPECT_FALSE(next.takeFilterState(-1, s.chains, 1));
  EXPECT_FALSE(next.takeFilterState(0, s.chains, static_cast<int>(s.filters.size())));
  EXPECT_FALSE(next.takeFilterState(static_cast<int>(rest.size()), s.chains, 1));
  s.filters[2]->setStep(0.02);
  RenderChains other = RenderChains::make(s.filters, *s.amp);
  EXPECT_FALSE(other.takeFilterState(2, s.chains, 2));
  EXPECT_TRUE(other.takeFilterState(3, s.chains, 3));
}

// Plans built over immutable copies of the curves' node lists, as a
// snapshot holds them, render what plans over the document's curves do.
TEST_F(NoiseTest, PlansOverImmutableNodeListsRenderAsTheDocument) {
  Rig s;
  prepareVaried(s, 0.031);
  const Buffer expected = render(s, RenderRequest::fresh());

  std::vector<std::vector<CurveNode>> lists;
  lists.reserve(3 * (s.filters.size() + 1)); // the plans keep pointers into it
  const auto copyOf = [&lists](const Filter& f) {
    PlanCurves curves{};
    for (int i = 0; i < 3; ++i) {
      lists.emplace_back(f.curve(i).allNodes().begin(), f.curve(i).allNodes().end());
      curves[i] = &lists.back();
    }
    return FilterPlan(f.type(), f.step(), f.sampleRate(), curves);
  };
  RenderChains frozen;
  for (const auto& f : s.filters)
    frozen.addPlan(copyOf(*f));
  frozen.gainPlan.emplace(copyOf(*s.amp));
  // Edits of the document after the copy no longer reach these plans.
  for (const auto& f : s.filters)
    f->curve(0).clear();
  seekChains(frozen, 0.031);
  Buffer got(Values);
  renderNoise(frozen, got.data(), RenderRequest::fresh(), Values);
  EXPECT_EQ(got, expected);
}

// The unrounded values come from the same loop: for every length of chain
// (no section, one, a pair, pairs and one alone), with the channels together
// and apart, each value rounds to the sample renderNoise stores, and both
// renders leave the chains and the generator alike.
TEST_F(NoiseTest, ValuesRoundToTheStoredSamples) {
  const auto prepare = [](Rig& s, std::size_t length, bool apart) {
    s.source.width = apart ? 0.8 : 0.0;
    prepareVaried(s, 0.05);
    s.filters.resize(length);
    s.start(0.05);
  };
  for (const std::size_t length : {0u, 1u, 2u, 5u, 11u}) {
    for (const bool twoPasses : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << " sections, channels apart " << twoPasses);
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
  const auto prepare = [](Rig& s, std::size_t length, bool apart, double ampDb) {
    s.source.width = apart ? 0.8 : 0.0;
    prepareVaried(s, 0.05);
    s.filters.resize(length);
    s.amp = makeAmplitude({{0.0, ampDb}, {0.3, ampDb - 12.0}});
    s.start(0.05);
  };
  for (const double ampDb : {12.0, 4000.0}) {
    for (const std::size_t length : {0u, 2u, 5u}) {
      for (const bool twoPasses : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << ampDb << " dB, " << length << " sections, channels apart " << twoPasses);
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
