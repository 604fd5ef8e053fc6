// The response of a chain computed from the curves and the coefficient
// makers, against the response a filter reports after a seek, and the
// promise that computing it leaves every filter alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "synth/ChainResponse.h"
#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

const double Times[] = {0.0, 0.0153, 0.1, 0.2377, -0.005, 0.31, 0.3449, 0.52, 1.7};
const double Frequencies[] = {20, 31.5, 100, 440, 1000, 2345.6, 5000, 11025, 19999, 22050};

// The chain of every type, plus a filter whose curves have no nodes and a
// None filter whose frequency curve has some.
void addResponseFilters(Rig& s) {
  addMixedFilters(s);
  s.filters.push_back(makeFilter(FilterType::Peak, {}));
  s.filters.push_back(makeFilter(FilterType::None, {{0.0, 100.0}, {0.2, 900.0}}));
}

TEST(ChainResponse, EqualsTheResponseOfAFilterSoughtToTheTime) {
  Rig s;
  addResponseFilters(s);
  for (const double t : Times) {
    const ChainResponse r = chainResponseAt(s.filters, *s.amp, t);
    ASSERT_EQ(r.filters.size(), s.filters.size());
    for (std::size_t j = 0; j < s.filters.size(); ++j) {
      // A fresh plan, as the response view seeks the document's filters.
      FilterPlan sought(*s.filters[j]);
      sought.seek(t);
      for (const double f : Frequencies)
        EXPECT_EQ(r.filters[j].at(f), sought.response(f)) << "filter " << j << " at " << t;
    }
    for (const double f : Frequencies) {
      double sum = 0.0;
      for (const auto& filter : s.filters) {
        FilterPlan sought(*filter);
        sought.seek(t);
        sum += sought.response(f);
      }
      EXPECT_EQ(r.filtersAt(f), sum) << t << " at " << f;
    }
    FilterPlan gain(*s.amp);
    gain.seekGain(t);
    EXPECT_EQ(r.amplitude, gain.param(0)) << t;
  }
}

// The response at a time does not depend on the times asked before (a
// filter sought in turn takes its next block start from what the previous
// seek left when the parameters read equal, which this does not).
TEST(ChainResponse, DependsOnlyOnTheTimeAskedFor) {
  Rig s;
  addResponseFilters(s);
  std::vector<ChainResponse> forward, backward;
  for (const double t : Times)
    forward.push_back(chainResponseAt(s.filters, *s.amp, t));
  for (auto t = std::rbegin(Times); t != std::rend(Times); ++t)
    backward.insert(backward.begin(), chainResponseAt(s.filters, *s.amp, *t));
  for (std::size_t k = 0; k < forward.size(); ++k) {
    EXPECT_EQ(forward[k].amplitude, backward[k].amplitude);
    for (std::size_t j = 0; j < s.filters.size(); ++j)
      EXPECT_EQ(forward[k].filters[j].coefs, backward[k].filters[j].coefs) << j << " " << k;
  }
}

// Read in increasing time order without resets, the chain gives the same
// coefficients as fresh reads: each reader walks its curve once.
TEST(ChainResponse, ContinuingTheSweepGivesTheSameValues) {
  Rig s;
  addResponseFilters(s);
  ChainReaders readers;
  for (int k = 0; k <= 400; ++k) {
    const double t = -0.05 + k * 0.0057;
    const ChainResponse fresh = chainResponseAt(s.filters, *s.amp, t);
    // Seeded by the first read, the rest continue where the last one stopped.
    const ChainResponse onward = chainResponseAt(
        s.filters, *s.amp, t, readers, k == 0 ? CursorStart::Reset : CursorStart::Continue);
    EXPECT_EQ(onward.amplitude, fresh.amplitude) << t;
    for (std::size_t j = 0; j < s.filters.size(); ++j)
      EXPECT_EQ(onward.filters[j].coefs, fresh.filters[j].coefs) << j << " at " << t;
  }
}

TEST(ChainResponse, EmptyCurvesAndTheMakersAgree) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::LowPass, {}));
  const ChainResponse r = chainResponseAt(s.filters, *s.amp, 0.123);
  EXPECT_EQ(r.amplitude, 0.0);
  EXPECT_EQ(r.filters[0].coefs, (CoefSet{0.0, 0.0, 0.0, -2.0, 1.0}));
  EXPECT_EQ(r.filters[0].coefs, lowPassCoefs({0.0, 0.0, 0.0}, 44100.0f));
}

// A render with a response computed between its buffers (through the
// window's cursor) equals one without: neither the copies nor the playback
// cursor of the curves moved.
TEST(ChainResponse, ComputingItLeavesRendersAlone) {
  Rig quiet, asked;
  addResponseFilters(quiet);
  addResponseFilters(asked);
  quiet.start(0.05);
  asked.start(0.05);
  std::vector<std::int16_t> a(2 * 8192), b(2 * 8192);
  for (int pass = 0; pass < 3; ++pass) {
    quiet.chains.noise = NoiseStartState + pass;
    renderNoise(quiet.chains, a.data(), RenderRequest::fresh(), static_cast<int>(a.size()));
    for (const double t : Times)
      chainResponseAt(asked.filters, *asked.amp, t);
    asked.chains.noise = NoiseStartState + pass;
    renderNoise(asked.chains, b.data(), RenderRequest::fresh(), static_cast<int>(b.size()));
    EXPECT_EQ(a, b) << pass;
  }
}

} // namespace

} // namespace quellora
