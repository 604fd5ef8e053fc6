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
void AddResponseFilters(Rig& S) {
  AddMixedFilters(S);
  S.Filters.push_back(MakeFilter(FilterType::Peak, {}));
  S.Filters.push_back(MakeFilter(FilterType::None, {{0.0, 100.0}, {0.2, 900.0}}));
}

TEST(ChainResponse, EqualsTheResponseOfAFilterSoughtToTheTime) {
  Rig S;
  AddResponseFilters(S);
  for (const double T : Times) {
    const ChainResponse R = chainResponseAt(S.Filters, *S.Amp, T);
    ASSERT_EQ(R.filters.size(), S.Filters.size());
    for (std::size_t J = 0; J < S.Filters.size(); ++J) {
      // A fresh copy, as the response view seeks the document's filters.
      auto Sought = Filter::createCopy(*S.Filters[J]);
      Sought->seek(T, WindowCursor);
      for (const double F : Frequencies)
        EXPECT_EQ(R.filters[J].at(F), Sought->response(F)) << "filter " << J << " at " << T;
    }
    for (const double F : Frequencies) {
      double Sum = 0.0;
      for (const auto& filter : S.Filters) {
        auto Sought = Filter::createCopy(*filter);
        Sought->seek(T, WindowCursor);
        Sum += Sought->response(F);
      }
      EXPECT_EQ(R.filtersAt(F), Sum) << T << " at " << F;
    }
    auto Gain = Filter::createCopy(*S.Amp);
    Gain->seekGain(T, WindowCursor);
    EXPECT_EQ(R.amplitude, Gain->param(0)) << T;
  }
}

// The response at a time does not depend on the times asked before (a
// filter sought in turn takes its next block start from what the previous
// seek left when the parameters read equal, which this does not).
TEST(ChainResponse, DependsOnlyOnTheTimeAskedFor) {
  Rig S;
  AddResponseFilters(S);
  std::vector<ChainResponse> Forward, Backward;
  for (const double T : Times)
    Forward.push_back(chainResponseAt(S.Filters, *S.Amp, T));
  for (auto T = std::rbegin(Times); T != std::rend(Times); ++T)
    Backward.insert(Backward.begin(), chainResponseAt(S.Filters, *S.Amp, *T));
  for (std::size_t K = 0; K < Forward.size(); ++K) {
    EXPECT_EQ(Forward[K].amplitude, Backward[K].amplitude);
    for (std::size_t J = 0; J < S.Filters.size(); ++J)
      EXPECT_EQ(Forward[K].filters[J].coefs, Backward[K].filters[J].coefs) << J << " " << K;
  }
}

// Read in increasing time order without resets, the chain gives the same
// coefficients as fresh reads: the cursor walks each curve once.
TEST(ChainResponse, ContinuingTheSweepGivesTheSameValues) {
  Rig S;
  AddResponseFilters(S);
  for (int K = 0; K <= 400; ++K) {
    const double T = -0.05 + K * 0.0057;
    const ChainResponse Fresh = chainResponseAt(S.Filters, *S.Amp, T);
    // Seeded by the first read, the rest continue where the last one stopped.
    const ChainResponse Onward = chainResponseAt(
        S.Filters, *S.Amp, T, PlaybackCursor, K == 0 ? CursorStart::Reset : CursorStart::Continue);
    EXPECT_EQ(Onward.amplitude, Fresh.amplitude) << T;
    for (std::size_t J = 0; J < S.Filters.size(); ++J)
      EXPECT_EQ(Onward.filters[J].coefs, Fresh.filters[J].coefs) << J << " at " << T;
  }
}

TEST(ChainResponse, EmptyCurvesAndTheMakersAgree) {
  Rig S;
  S.Filters.push_back(MakeFilter(FilterType::LowPass, {}));
  const ChainResponse R = chainResponseAt(S.Filters, *S.Amp, 0.123);
  EXPECT_EQ(R.amplitude, 0.0);
  EXPECT_EQ(R.filters[0].coefs, (CoefSet{0.0, 0.0, 0.0, -2.0, 1.0}));
  EXPECT_EQ(R.filters[0].coefs, lowPassCoefs({0.0, 0.0, 0.0}, 44100.0f));
}

// A render with a response computed between its buffers (through the
// window's cursor) equals one without: neither the copies nor the playback
// cursor of the curves moved.
TEST(ChainResponse, ComputingItLeavesRendersAlone) {
  Rig Quiet, Asked;
  AddResponseFilters(Quiet);
  AddResponseFilters(Asked);
  Quiet.Start(0.05);
  Asked.Start(0.05);
  std::vector<std::int16_t> A(2 * 8192), B(2 * 8192);
  for (int Pass = 0; Pass < 3; ++Pass) {
    Quiet.Chains.noise = NoiseStartState + Pass;
    renderNoise(Quiet.Chains, A.data(), FreshRender, static_cast<int>(A.size()));
    for (const double T : Times)
      chainResponseAt(Asked.Filters, *Asked.Amp, T);
    Asked.Chains.noise = NoiseStartState + Pass;
    renderNoise(Asked.Chains, B.data(), FreshRender, static_cast<int>(B.size()));
    EXPECT_EQ(A, B) << Pass;
  }
}

} // namespace

} // namespace quellora
