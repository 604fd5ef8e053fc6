// Renders in vector lanes against the same renders one channel at a time:
// the two channels of a wide source side by side, and several chains (other
// curves, other noise, other sources) rendered together. Every lane must
// give the bits its channel gives alone, on every instruction set the
// processor runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "synth/LaneKernel.h"
#include "synth/NoiseSource.h"
#include "synth/NoiseValues.h"
#include "synth/Variations.h"
#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

constexpr int Frames = 8192;
constexpr int Values = 2 * Frames;
using Buffer = std::vector<std::int16_t>;

// The lane sets this processor runs beyond the scalar one.
std::vector<LaneSet> vectorSets() {
  std::vector<LaneSet> sets;
  for (LaneSet set : {LaneSet::Sse2, LaneSet::Avx2})
    if (set <= supportedLaneSet())
      sets.push_back(set);
  return sets;
}

// The mixed chain with an odd count of filters, blocks ending at other
// frames, and frequencies scaled by Scale: another variation of one design.
void prepareChain(Rig& s, const NoiseSource& source, double scale, std::uint32_t noise) {
  addMixedFilters(s);
  s.filters.push_back(makeFilter(FilterType::Peak, {{0.0, 900.0 * scale}, {0.2, 400.0 * scale}},
                                 {{0.0, 50.0}}, {{0.0, 2.0}}));
  s.filters[1] = makeFilter(FilterType::Peak, {{0.0, 500.0 * scale}, {0.25, 3000.0 * scale}},
                            {{0.0, 20.0}, {0.2, 60.0}}, {{0, 6}});
  s.filters[0]->setStep(0.011);
  s.filters[4]->setStep(0.0005);
  s.amp->setStep(0.013);
  s.source = source;
  s.chains = RenderChains::make(s.filters, *s.amp, noise, source);
  seekChains(s.chains, 0.0137);
}

const NoiseSource WideSources[] = {{SourceColor::White, 0.5},
                                   {SourceColor::White, 1.0},
                                   {SourceColor::Pink, 1.0},
                                   {SourceColor::Brown, 0.35}};

std::string setName(LaneSet set) {
  return laneSetName(set);
}

} // namespace

// Fresh buffers, a kept start, a fade after a seek and values with headroom:
// the channels side by side in lanes give what the two passes, one channel
// after the other, give.
TEST(NoiseLanes, StereoLanesEqualTheTwoPassRender) {
  for (const LaneSet set : vectorSets())
    for (const NoiseSource& source : WideSources) {
      SCOPED_TRACE(setName(set) + " " + sourceColorName(source.color) + " width " +
                   std::to_string(source.width));
      Rig lanes, passes;
      prepareChain(lanes, source, 1.0, NoiseStartState);
      prepareChain(passes, source, 1.0, NoiseStartState);
      lanes.chains.laneSet = set;
      passes.chains.laneSet = LaneSet::Scalar;

      Buffer got(3 * Values), want(3 * Values);
      renderNoise(lanes.chains, got.data(), RenderRequest::fresh(), 3 * Values);
      renderNoise(passes.chains, want.data(), RenderRequest::fresh(), 3 * Values);
      ASSERT_EQ(got, want);

      Buffer keptGot(Values, 77), keptWant(Values, 77);
      renderNoise(lanes.chains, keptGot.data(), RenderRequest::keepFirst(2345), Values);
      renderNoise(passes.chains, keptWant.data(), RenderRequest::keepFirst(2345), Values);
      ASSERT_EQ(keptGot, keptWant);

      seekChains(lanes.chains, 0.4321);
      seekChains(passes.chains, 0.4321);
      renderNoise(lanes.chains, keptGot.data(), RenderRequest::fadeFrom(37 / 256.0), Values);
      renderNoise(passes.chains, keptWant.data(), RenderRequest::fadeFrom(37 / 256.0), Values);
      ASSERT_EQ(keptGot, keptWant);

      std::vector<double> valuesGot(Values), valuesWant(Values);
      renderNoiseValues(lanes.chains, valuesGot.data(), Frames, ValueRange::Headroom);
      renderNoiseValues(passes.chains, valuesWant.data(), Frames, ValueRange::Headroom);
      ASSERT_EQ(valuesGot, valuesWant);
      EXPECT_EQ(lanes.chains.noise, passes.chains.noise);
      EXPECT_EQ(lanes.chains.source.secondNoise(), passes.chains.source.secondNoise());
    }
}

// A wide source with no filter at all, straight to the frames: in lanes as
// in two passes.
TEST(NoiseLanes, StereoLanesWithoutFiltersEqualTheTwoPassRender) {
  for (const LaneSet set : vectorSets()) {
    SCOPED_TRACE(setName(set));
    Rig lanes, passes;
    for (Rig* rig : {&lanes, &passes}) {
      rig->amp = makeAmplitude({{0.0, -20.0}, {0.3, -6.0}});
      rig->source = {SourceColor::White, 1.0};
      rig->start(0.01);
    }
    lanes.chains.laneSet = set;
    passes.chains.laneSet = LaneSet::Scalar;
    Buffer got(Values), want(Values);
    renderNoise(lanes.chains, got.data(), RenderRequest::fresh(), Values);
    renderNoise(passes.chains, want.data(), RenderRequest::fresh(), Values);
    EXPECT_EQ(got, want);
  }
}

// One to four chains of one design (other curves or the same ones, whose
// blocks the first chain's plans then compute for all; other noise; mono and
// wide sources mixed) rendered together in lanes, in calls of odd lengths,
// as 16-bit samples and as values: each chain's output is what it renders
// alone.
TEST(NoiseLanes, ChainsInLanesEqualEachRenderedAlone) {
  const NoiseSource sources[] = {{SourceColor::White, 0.0},
                                 {SourceColor::Pink, 0.0},
                                 {SourceColor::White, 0.0},
                                 {SourceColor::Brown, 0.5}};
  const int calls[] = {5000, 1, 7919, 441};
  for (const LaneSet set : {LaneSet::Scalar, LaneSet::Sse2, LaneSet::Avx2}) {
    if (set > supportedLaneSet())
      continue;
    for (const bool shared : {false, true})
      for (const bool mixed : {false, true})
        for (int count = 1; count <= MaxLaneChains; ++count) {
          SCOPED_TRACE(setName(set) + (shared ? " shared curves," : " own curves,") +
                       (mixed ? " mixed sources, " : " white, ") + std::to_string(count) +
                       " chains");
          // With shared curves every chain reads the first rig's filters.
          std::vector<std::unique_ptr<Rig>> lanes, alone;
          std::vector<RenderChains*> chains;
          for (int k = 0; k < count; ++k) {
            const NoiseSource source = mixed ? sources[k] : NoiseSource{};
            const std::uint32_t noise = variationNoiseState(NoiseStartState, k + 1);
            for (auto* rigs : {&lanes, &alone}) {
              rigs->push_back(std::make_unique<Rig>());
              prepareChain(*rigs->back(), source, shared ? 1.0 : 1.0 + 0.1 * k, noise);
            }
            if (shared && k > 0) {
              Rig& first = *lanes.front();
              lanes.back()->chains = RenderChains::make(first.filters, *first.amp, noise, source);
              seekChains(lanes.back()->chains, 0.0137);
            }
            chains.push_back(&lanes.back()->chains);
          }
          for (const int frames : calls) {
            std::vector<Buffer> got(count, Buffer(2 * frames));
            std::vector<std::int16_t*> buffers;
            for (Buffer& b : got)
              buffers.push_back(b.data());
            renderNoiseInLanes(chains.data(), buffers.data(), count, frames, set);
            for (int k = 0; k < count; ++k) {
              Buffer want(2 * frames);
              renderNoise(alone[k]->chains, want.data(), RenderRequest::fresh(), 2 * frames);
              ASSERT_EQ(got[k], want) << "chain " << k << ", call of " << frames;
            }
          }
          for (const ValueRange range : {ValueRange::Limited, ValueRange::Headroom}) {
            std::vector<std::vector<double>> got(count, std::vector<double>(Values));
            std::vector<double*> values;
            for (auto& v : got)
              values.push_back(v.data());
            renderNoiseValuesInLanes(chains.data(), values.data(), count, Frames, range, set);
            for (int k = 0; k < count; ++k) {
              std::vector<double> want(Values);
              renderNoiseValues(alone[k]->chains, want.data(), Frames, range);
              ASSERT_EQ(got[k], want) << "chain " << k;
              EXPECT_EQ(lanes[k]->chains.noise, alone[k]->chains.noise);
            }
          }
        }
  }
}

// Chains of no filter, one and two (no stage, a section alone, one pair):
// the generators' values reach the sections, or the frames directly, as
// each chain renders them alone, in 16-bit samples and in values.
TEST(NoiseLanes, ShortChainsInLanesEqualEachRenderedAlone) {
  const int calls[] = {1, 4099, 8192};
  for (const LaneSet set : {LaneSet::Scalar, LaneSet::Sse2, LaneSet::Avx2}) {
    if (set > supportedLaneSet())
      continue;
    for (int filters = 0; filters <= 2; ++filters)
      for (const int count : {2, 3, 4}) {
        SCOPED_TRACE(setName(set) + ", " + std::to_string(filters) + " filters, " +
                     std::to_string(count) + " chains");
        std::vector<std::unique_ptr<Rig>> lanes, alone;
        std::vector<RenderChains*> chains;
        for (int k = 0; k < count; ++k) {
          const std::uint32_t noise = variationNoiseState(NoiseStartState, k + 1);
          for (auto* rigs : {&lanes, &alone}) {
            rigs->push_back(std::make_unique<Rig>());
            Rig& r = *rigs->back();
            addMixedFilters(r);
            r.filters.resize(static_cast<std::size_t>(filters));
            r.amp->setStep(0.013);
            r.chains = RenderChains::make(r.filters, *r.amp, noise, r.source);
            seekChains(r.chains, 0.0137 * (k + 1));
          }
          chains.push_back(&lanes.back()->chains);
        }
        for (const int frames : calls) {
          std::vector<Buffer> got(count, Buffer(2 * frames));
          std::vector<std::int16_t*> buffers;
          for (Buffer& b : got)
            buffers.push_back(b.data());
          renderNoiseInLanes(chains.data(), buffers.data(), count, frames, set);
          for (int k = 0; k < count; ++k) {
            Buffer want(2 * frames);
            renderNoise(alone[k]->chains, want.data(), RenderRequest::fresh(), 2 * frames);
            ASSERT_EQ(got[k], want) << "chain " << k << ", call of " << frames;
          }
        }
        std::vector<std::vector<double>> got(count, std::vector<double>(Values));
        std::vector<double*> values;
        for (auto& v : got)
          values.push_back(v.data());
        renderNoiseValuesInLanes(chains.data(), values.data(), count, Frames, ValueRange::Headroom,
                                 set);
        for (int k = 0; k < count; ++k) {
          std::vector<double> want(Values);
          renderNoiseValues(alone[k]->chains, want.data(), Frames, ValueRange::Headroom);
          ASSERT_EQ(got[k], want) << "chain " << k;
          EXPECT_EQ(lanes[k]->chains.noise, alone[k]->chains.noise);
        }
      }
  }
}

TEST(NoiseLanes, RefusesChainsOfOtherShapes) {
  Rig a, b;
  prepareChain(a, {}, 1.0, NoiseStartState);
  prepareChain(b, {}, 1.0, NoiseStartState);
  b.chains.addFilter(*makeFilter(FilterType::LowPass, {{0.0, 1000.0}}, {{0.0, 40.0}}));
  RenderChains* chains[] = {&a.chains, &b.chains};
  Buffer left(64), right(64);
  std::int16_t* buffers[] = {left.data(), right.data()};
  EXPECT_THROW(renderNoiseInLanes(chains, buffers, 2, 32, LaneSet::Sse2), std::invalid_argument);
  EXPECT_THROW(renderNoiseInLanes(chains, buffers, 0, 32, LaneSet::Sse2), std::invalid_argument);
}

} // namespace quellora
