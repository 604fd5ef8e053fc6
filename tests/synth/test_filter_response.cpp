// The response of a chain computed from the curves and the coefficient
// makers, against the response a filter reports after a seek, and the
// promise that computing it leaves every filter alone.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "synth/dpChainResponse.h"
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
  S.Filters.push_back(MakeFilter(ft_Peak, {}));
  S.Filters.push_back(MakeFilter(ft_None, {{0.0, 100.0}, {0.2, 900.0}}));
}

TEST(ChainResponse, EqualsTheResponseOfAFilterSoughtToTheTime) {
  Rig S;
  AddResponseFilters(S);
  for (const double T : Times) {
    const TdChainResponse R = ChainResponseAt(S.Filters, *S.Amp, T);
    ASSERT_EQ(R.Filters.size(), S.Filters.size());
    for (std::size_t J = 0; J < S.Filters.size(); ++J) {
      // A fresh copy, as the response view seeks the document's filters.
      auto Sought = TdFilter::CreateCopy(*S.Filters[J]);
      Sought->Seek(T, WindowCursor);
      for (const double F : Frequencies)
        EXPECT_EQ(R.Filters[J].At(F), Sought->Response(F)) << "filter " << J << " at " << T;
    }
    for (const double F : Frequencies) {
      double Sum = 0.0;
      for (const auto& Filter : S.Filters) {
        auto Sought = TdFilter::CreateCopy(*Filter);
        Sought->Seek(T, WindowCursor);
        Sum += Sought->Response(F);
      }
      EXPECT_EQ(R.FiltersAt(F), Sum) << T << " at " << F;
    }
    auto Gain = TdFilter::CreateCopy(*S.Amp);
    Gain->SeekGain(T, WindowCursor);
    EXPECT_EQ(R.Amplitude, Gain->Param(0)) << T;
  }
}

// The response at a time does not depend on the times asked before (a
// filter sought in turn takes its next block start from what the previous
// seek left when the parameters read equal, which this does not).
TEST(ChainResponse, DependsOnlyOnTheTimeAskedFor) {
  Rig S;
  AddResponseFilters(S);
  std::vector<TdChainResponse> Forward, Backward;
  for (const double T : Times)
    Forward.push_back(ChainResponseAt(S.Filters, *S.Amp, T));
  for (auto T = std::rbegin(Times); T != std::rend(Times); ++T)
    Backward.insert(Backward.begin(), ChainResponseAt(S.Filters, *S.Amp, *T));
  for (std::size_t K = 0; K < Forward.size(); ++K) {
    EXPECT_EQ(Forward[K].Amplitude, Backward[K].Amplitude);
    for (std::size_t J = 0; J < S.Filters.size(); ++J)
      EXPECT_EQ(Forward[K].Filters[J].Coefs, Backward[K].Filters[J].Coefs) << J << " " << K;
  }
}

// Read in increasing time order without resets, the chain gives the same
// coefficients as fresh reads: the cursor walks each curve once.
TEST(ChainResponse, ContinuingTheSweepGivesTheSameValues) {
  Rig S;
  AddResponseFilters(S);
  for (int K = 0; K <= 400; ++K) {
    const double T = -0.05 + K * 0.0057;
    const TdChainResponse Fresh = ChainResponseAt(S.Filters, *S.Amp, T);
    // Seeded by the first read, the rest continue where the last one stopped.
    const TdChainResponse Onward =
        ChainResponseAt(S.Filters, *S.Amp, T, PlaybackCursor,
                        K == 0 ? TdCursorStart::cs_Reset : TdCursorStart::cs_Continue);
    EXPECT_EQ(Onward.Amplitude, Fresh.Amplitude) << T;
    for (std::size_t J = 0; J < S.Filters.size(); ++J)
      EXPECT_EQ(Onward.Filters[J].Coefs, Fresh.Filters[J].Coefs) << J << " at " << T;
  }
}

TEST(ChainResponse, EmptyCurvesAndTheMakersAgree) {
  Rig S;
  S.Filters.push_back(MakeFilter(ft_LowPass, {}));
  const TdChainResponse R = ChainResponseAt(S.Filters, *S.Amp, 0.123);
  EXPECT_EQ(R.Amplitude, 0.0);
  EXPECT_EQ(R.Filters[0].Coefs, (TCoefSet{0.0, 0.0, 0.0, -2.0, 1.0}));
  EXPECT_EQ(R.Filters[0].Coefs, LowPassCoefs({0.0, 0.0, 0.0}, 44100.0f));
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
    Quiet.Chains.Noise = NoiseStartState + Pass;
    RenderNoise(Quiet.Chains, A.data(), FreshRender, static_cast<int>(A.size()));
    for (const double T : Times)
      ChainResponseAt(Asked.Filters, *Asked.Amp, T);
    Asked.Chains.Noise = NoiseStartState + Pass;
    RenderNoise(Asked.Chains, B.data(), FreshRender, static_cast<int>(B.size()));
    EXPECT_EQ(A, B) << Pass;
  }
}

} // namespace

} // namespace quellora
