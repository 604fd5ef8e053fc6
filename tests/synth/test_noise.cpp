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
  int Next() {
    state = (state & 0xFFFF) * 19584 + (state >> 16);
    return static_cast<int>(state & 0xFFFF);
  }
};

Buffer Render(Rig& S, int count, Buffer B = Buffer(Values, 0)) {
  renderNoise(S.Chains, B.data(), count, static_cast<int>(B.size()));
  return B;
}

// Every render state starts its generator at NoiseStartState.
class NoiseTest : public ::testing::Test {};

} // namespace

TEST_F(NoiseTest, GeneratorSequenceFromTheStartState) {
  const int First[] = {1050, 57003, 6841, 35594, 34044};
  std::uint32_t state = NoiseStartState;
  for (const int V : First)
    EXPECT_EQ(nextNoise(state), V);
  ReferenceNoise R;
  for (int I = 0; I < 5; ++I)
    R.Next();
  EXPECT_EQ(state, R.state);
  for (int I = 0; I < 100000; ++I) {
    const int V = nextNoise(state);
    ASSERT_EQ(V, R.Next());
    ASSERT_GE(V, 0);
    ASSERT_LE(V, 65535);
  }
}

TEST_F(NoiseTest, FirstFrameWithEmptyChainsAndUnityGain) {
  Rig S;
  S.Start();
  const Buffer B = Render(S, FreshRender);
  EXPECT_EQ(B[0], -15859); // round((1050 - 32768) / 2)
  EXPECT_EQ(B[1], -15859);
}

// Without filters every sample is the noise value times the gain, limited,
// halved and rounded to even.
TEST_F(NoiseTest, EmptyChainsGiveScaledNoise) {
  for (const double Decibels : {0.0, -6.0, 10.0 * std::log10(4.0)}) {
    Rig S;
    S.Amp = MakeAmplitude({{0.0, Decibels}});
    S.Start();
    const Buffer B = Render(S, FreshRender);
    const double Gain = std::pow(10.0, Decibels / 10.0);
    ReferenceNoise R;
    for (int I = 0; I < Frames; ++I) {
      const std::int16_t Expected = ReferenceSample((R.Next() - 32768) * Gain);
      ASSERT_EQ(B[2 * I], Expected) << Decibels << " frame " << I;
      ASSERT_EQ(B[2 * I + 1], Expected) << Decibels << " frame " << I;
    }
  }
}

TEST_F(NoiseTest, GainOfFourOnAFullScaleSampleIsLimited) {
  Rig S;
  S.Amp = MakeAmplitude({{0.0, 10.0 * std::log10(4.0)}});
  S.Start();
  const Buffer B = Render(S, FreshRender);
  // The first value, 1050, is nearly full scale downward.
  EXPECT_EQ(B[0], -16380);
  ReferenceNoise R;
  bool SawTop = false;
  for (int I = 0; I < Frames; ++I)
    if (R.Next() - 32768 > 8190) {
      EXPECT_EQ(B[2 * I], 16380);
      SawTop = true;
    }
  EXPECT_TRUE(SawTop);
}

TEST_F(NoiseTest, NonNumericSamplesAreStoredAsTheLowerLimit) {
  Rig S;
  S.Amp = MakeAmplitude({{0.0, std::nan("")}});
  S.Start();
  const Buffer B = Render(S, FreshRender);
  for (const std::int16_t V : B)
    ASSERT_EQ(V, -16380);
}

// A low-pass with constant curves and a constant amplitude, computed here
// straight from the formulas: the renderer must agree bit for bit.
TEST_F(NoiseTest, LowPassMatchesAnIndependentComputation) {
  Rig S;
  S.Filters.push_back(MakeFilter(FilterType::LowPass, {{0.0, 1200.0}}, {{0.0, 70.0}}));
  S.Amp = MakeAmplitude({{0.0, 3.0}});
  S.Start(1.234);
  Buffer B(3 * Values);
  renderNoise(S.Chains, B.data(), FreshRender, static_cast<int>(B.size()));

  const double W = 2.0 * std::numbers::pi * 1200.0 / 44100.0;
  const double Sn = std::sin(W), Cs = std::cos(W);
  const double D = 1.0 - 70.0 / 100.0;
  const double Alpha = Sn / (3.0 * (D * D * D));
  const double A0 = 1.0 + Alpha;
  const double b0 = (1.0 - Cs) / (2.0 * A0), b1 = (1.0 - Cs) / A0, b2 = b0;
  const double a1 = -2.0 * Cs / A0, a2 = (1.0 - Alpha) / A0;
  const double Gain = std::pow(10.0, 3.0 / 10.0);
  double Z1 = 0.0, Z2 = 0.0;
  ReferenceNoise R;
  for (int I = 0; I < 3 * Frames; ++I) {
    const double X = R.Next() - 32768;
    const double Y = b0 * X + Z1;
    Z1 = b1 * X - a1 * Y + Z2;
    Z2 = b2 * X - a2 * Y;
    const std::int16_t Expected = ReferenceSample(Y * Gain);
    ASSERT_EQ(B[2 * I], Expected) << I;
    ASSERT_EQ(B[2 * I + 1], Expected) << I;
  }
}

namespace {

// The frame algorithm one sample at a time, fed by the generator: one
// value a frame, the same in both channels.
void RenderGeneratorFrameByFrame(RenderChains& C, std::int16_t* B, int FrameCount) {
  RenderFrameByFrame(C, B, FrameCount, [&C](double& Left, double& Right) {
    Left = Right = nextNoise(C.noise) - 32768;
  });
}

} // namespace

// Copies whose blocks end at different frames (other steps, seeks to other
// times) against the frame-by-frame algorithm.
TEST_F(NoiseTest, RenderEqualsTheFrameByFrameAlgorithm) {
  const auto Prepare = [](Rig& S) {
    AddMixedFilters(S);
    S.Filters[0]->setStep(0.011);
    S.Filters[1]->setStep(0.007);
    S.Filters[4]->setStep(0.0005);
    S.Amp->setStep(0.013);
    S.Start(0.0);
    S.Chains.leftChain[2]->seek(0.0031, PlaybackCursor);
    S.Chains.rightChain[2]->seek(0.0031, PlaybackCursor);
    S.Chains.leftChain[5]->seek(-0.0042, PlaybackCursor);
    S.Chains.rightChain[5]->seek(-0.0042, PlaybackCursor);
  };
  Rig Fast;
  Prepare(Fast);
  Buffer Got(3 * Values);
  renderNoise(Fast.Chains, Got.data(), FreshRender, 3 * Values);

  Rig Slow;
  Prepare(Slow);
  Buffer Expected(3 * Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Expected.data(), 3 * Frames);
  EXPECT_EQ(Got, Expected);

  // Mixing: skip, then fade from the old content.
  const int Skip = 1234;
  const Buffer Old = OldContent(Values);
  const Buffer Mixed = Render(Fast, Skip, Old);
  SkipFrameByFrame(Slow.Chains, Skip);
  Buffer New(Values - 2 * Skip);
  RenderGeneratorFrameByFrame(Slow.Chains, New.data(), Frames - Skip);
  EXPECT_EQ(Mixed, Faded(Old, New, Skip, 0.0));

  // Mixing: a fade that started in the previous buffer, at weight 100/256.
  const Buffer Continued = Render(Fast, -100, Old);
  Buffer Fresh(Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Fresh.data(), Frames);
  EXPECT_EQ(Continued, Faded(Old, Fresh, 0, 100 / 256.0));
  for (std::size_t J = 0; J < Fast.Chains.leftChain.size(); ++J) {
    EXPECT_EQ(Fast.Chains.leftChain[J]->z1(), Slow.Chains.leftChain[J]->z1());
    EXPECT_EQ(Fast.Chains.rightChain[J]->counter(), Slow.Chains.rightChain[J]->counter());
    EXPECT_EQ(Fast.Chains.rightChain[J]->coef(3), Slow.Chains.rightChain[J]->coef(3));
  }
}

TEST_F(NoiseTest, LeftAndRightAreEqualInEveryFrame) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.05);
  for (int Pass = 0; Pass < 4; ++Pass) {
    const Buffer B = Render(S, FreshRender);
    for (int I = 0; I < Frames; ++I)
      ASSERT_EQ(B[2 * I], B[2 * I + 1]) << Pass << " " << I;
  }
}

// One long fresh render against the same frames rendered in pieces of
// assorted sizes: consecutive calls continue without a seam.
TEST_F(NoiseTest, FreshRenderInPiecesEqualsOneCall) {
  const int Total = 3 * Frames;
  Rig Whole;
  AddMixedFilters(Whole);
  Whole.Start(0.0123);
  Buffer Expected(2 * Total);
  renderNoise(Whole.Chains, Expected.data(), FreshRender, 2 * Total);

  Rig Pieces;
  AddMixedFilters(Pieces);
  Pieces.Start(0.0123);
  Buffer Got(2 * Total);
  const int Sizes[] = {1, 2, 439, 440, 441, 442, 1000, 7, 8192, 3};
  int Done = 0;
  for (int K = 0; Done < Total; ++K) {
    const int Size = std::min(Sizes[K % std::size(Sizes)], Total - Done);
    renderNoise(Pieces.Chains, Got.data() + 2 * Done, -257, 2 * Size);
    Done += Size;
  }
  EXPECT_EQ(Got, Expected);
}

TEST_F(NoiseTest, CountsBelowTheFadeRangeAllRenderFresh) {
  Buffer Reference;
  for (const int count : {-32000, -257, -256}) {
    Rig S;
    AddMixedFilters(S);
    S.Start(0.2);
    // -256 starts the fade at weight 1: nothing of the old content stays.
    const Buffer B = Render(S, count, OldContent(Values));
    if (Reference.empty())
      Reference = B;
    EXPECT_EQ(B, Reference) << count;
  }
}

// Mixing with Count between -256 and 0 fades from the old content starting
// at weight -Count / 256.
TEST_F(NoiseTest, FadeFromTheOldContent) {
  for (const int count : {0, -1, -128, -255}) {
    Rig Fresh;
    AddMixedFilters(Fresh);
    Fresh.Start(0.1);
    const Buffer New = Render(Fresh, FreshRender);

    Rig Mixed;
    AddMixedFilters(Mixed);
    Mixed.Start(0.1);
    const Buffer Old = OldContent(Values);
    const Buffer B = Render(Mixed, count, Old);

    EXPECT_EQ(B, Faded(Old, New, 0, -count / 256.0)) << count;
    // At Count 0 frame 0 is all old content and frame 256 all new.
    if (count == 0) {
      EXPECT_EQ(B[0], Old[0]);
      EXPECT_EQ(B[512], New[512]);
      EXPECT_NE(B[510], New[510]);
    }
  }
}

// A positive Count skips that many frames: the buffer keeps them, only the
// interpolation of filters and gain moves on (no noise is drawn, the filter
// states stay), then the fade runs over 257 frames.
TEST_F(NoiseTest, SkipThenFade) {
  const int Skip = 1000;
  Rig Ref;
  AddMixedFilters(Ref);
  Ref.Start(0.3);
  SkipFrameByFrame(Ref.Chains, Skip);
  Buffer New(Values - 2 * Skip);
  renderNoise(Ref.Chains, New.data(), FreshRender, static_cast<int>(New.size()));

  Rig S;
  AddMixedFilters(S);
  S.Start(0.3);
  const Buffer Old = OldContent(Values);
  const Buffer B = Render(S, Skip, Old);
  EXPECT_EQ(B, Faded(Old, New, Skip, 0.0));
  // Only the rendered frames drew noise values.
  std::uint32_t Expected = NoiseStartState;
  for (int I = Skip; I < Frames; ++I)
    nextNoise(Expected);
  EXPECT_EQ(S.Chains.noise, Expected);
}

TEST_F(NoiseTest, SkippingAWholeBufferOnlyAdvances) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.0);
  (void)Render(S, FreshRender);
  const std::uint32_t state = S.Chains.noise;
  std::vector<double> Z;
  std::vector<double> Times;
  for (const auto* Chain : {&S.Chains.leftChain, &S.Chains.rightChain})
    for (const auto& F : *Chain) {
      Z.push_back(F->z1());
      Z.push_back(F->z2());
      Times.push_back(F->currentTime());
    }
  const double GainTime = S.Chains.gainCopy->currentTime();

  const Buffer Old = OldContent(Values);
  const Buffer B = Render(S, Frames, Old);
  EXPECT_EQ(B, Old);
  EXPECT_EQ(S.Chains.noise, state);
  std::size_t Zi = 0, Ti = 0;
  for (const auto* Chain : {&S.Chains.leftChain, &S.Chains.rightChain})
    for (const auto& F : *Chain) {
      EXPECT_EQ(F->z1(), Z[Zi++]);
      EXPECT_EQ(F->z2(), Z[Zi++]);
      EXPECT_NEAR(F->currentTime(), Times[Ti++] + Frames / 44100.0, 1e-9);
    }
  EXPECT_NEAR(S.Chains.gainCopy->currentTime(), GainTime + Frames / 44100.0, 1e-9);
}

TEST_F(NoiseTest, OddValueCountRendersWholeFramesOnly) {
  Rig S;
  S.Start();
  Buffer B(5, 777);
  renderNoise(S.Chains, B.data(), FreshRender, 5);
  EXPECT_EQ(B[0], -15859);
  EXPECT_EQ(B[4], 777);
  renderNoise(S.Chains, B.data(), FreshRender, 0);
  renderNoise(S.Chains, B.data(), FreshRender, -4);
  EXPECT_EQ(B[4], 777);
}

TEST_F(NoiseTest, ChainsThatCannotRenderAreRefused) {
  Rig S;
  AddMixedFilters(S);
  S.Start();
  Buffer B(Values);
  RenderChains NoGain;
  EXPECT_THROW(renderNoise(NoGain, B.data(), FreshRender, Values), std::invalid_argument);
  S.Chains.rightChain.pop_back();
  EXPECT_THROW(renderNoise(S.Chains, B.data(), FreshRender, Values), std::invalid_argument);
  EXPECT_EQ(S.Chains.noise, NoiseStartState);
}

TEST(RenderChains, CopiesShareTheDocumentCurves) {
  Rig S;
  AddMixedFilters(S);
  std::vector<Filter*> Plain;
  for (const auto& F : S.Filters)
    Plain.push_back(F.get());
  for (int Form = 0; Form < 2; ++Form) {
    RenderChains Chains =
        Form == 0 ? RenderChains::make(S.Filters, *S.Amp) : RenderChains::make(Plain, *S.Amp);
    ASSERT_EQ(Chains.leftChain.size(), S.Filters.size());
    ASSERT_EQ(Chains.rightChain.size(), S.Filters.size());
    for (std::size_t J = 0; J < S.Filters.size(); ++J)
      for (const auto* Chain : {&Chains.leftChain, &Chains.rightChain}) {
        const Filter& Copy = *(*Chain)[J];
        EXPECT_FALSE(Copy.ownsCurves());
        EXPECT_EQ(Copy.type(), S.Filters[J]->type());
        EXPECT_NE(&Copy, S.Filters[J].get());
        for (int I = 0; I < 3; ++I)
          EXPECT_EQ(&Copy.curve(I), &S.Filters[J]->curve(I));
      }
    ASSERT_TRUE(Chains.gainCopy);
    EXPECT_EQ(&Chains.gainCopy->curve(0), &S.Amp->curve(0));
    EXPECT_EQ(Chains.gainCopy->type(), FilterType::Amplitude);
    Chains.clear();
    EXPECT_TRUE(Chains.leftChain.empty());
    EXPECT_FALSE(Chains.gainCopy);
  }
  // The document's curves outlive the copies.
  EXPECT_GT(S.Filters[0]->curve(0).count(), 0);
}

TEST(RenderChains, SeekChainsSeeksEveryCopyAndTheGain) {
  Rig S;
  AddMixedFilters(S);
  S.Start(0.0);
  seekChains(S.Chains, 0.1234);
  for (const auto* Chain : {&S.Chains.leftChain, &S.Chains.rightChain})
    for (const auto& F : *Chain) {
      EXPECT_NEAR(F->time(), 0.12, 1e-12);
      EXPECT_EQ(F->counter(), 150); // round(0.0034 * 44100) = round(149.94)
    }
  EXPECT_NEAR(S.Chains.gainCopy->time(), 0.12, 1e-12);
  EXPECT_EQ(S.Chains.gainCopy->counter(), 150);
  EXPECT_NEAR(S.Chains.gainCopy->param(0), S.Amp->curve(0).valueAt(0, 0.1234), 1e-3);
  // Left and right copies of a filter see the same coefficients.
  for (std::size_t J = 0; J < S.Filters.size(); ++J)
    for (int K = 0; K < 5; ++K)
      EXPECT_EQ(S.Chains.leftChain[J]->coef(K), S.Chains.rightChain[J]->coef(K));
}

TEST(RenderChains, CurveEditsReachTheCopies) {
  Rig S;
  S.Filters.push_back(MakeFilter(FilterType::LowPass, {{0.0, 1000.0}}, {{0.0, 50.0}}));
  S.Start(0.0);
  EXPECT_EQ(S.Chains.leftChain[0]->param(0), 1000.0);
  S.Filters[0]->curve(0).nodes(0).y = 2500.0;
  seekChains(S.Chains, 0.0);
  EXPECT_EQ(S.Chains.leftChain[0]->param(0), 2500.0);
  EXPECT_EQ(S.Chains.rightChain[0]->param(0), 2500.0);
  CoefSet Expected;
  S.Filters[0]->calcCoefs({2500.0, 50.0, 0.0}, Expected);
  EXPECT_EQ(S.Chains.leftChain[0]->coef(1), Expected.b1);
}

namespace {

// The mixed chain with filters whose blocks end at other frames, an odd
// count of filters, and still sections.
void PrepareVaried(Rig& S, double time) {
  AddMixedFilters(S);
  S.Filters.push_back(MakeFilter(FilterType::Notch, {{0.0, 11025.0}}, {{0.0, 40.0}}));
  S.Filters.push_back(MakeFilter(FilterType::Peak, {{0.0, 900.0}}, {{0.0, 50.0}}, {{0.0, 2.0}}));
  S.Filters.push_back(
      MakeFilter(FilterType::LowPass, {{0.0, 7000.0}, {0.5, 900.0}}, {{0.0, 30.0}}));
  S.Filters[0]->setStep(0.011);
  S.Filters[1]->setStep(0.007);
  S.Filters[4]->setStep(0.0005);
  S.Amp->setStep(0.013);
  S.Start(time);
}

void ExpectSameStates(const RenderChains& Got, const RenderChains& Want, const char* When) {
  for (std::size_t J = 0; J < Want.leftChain.size(); ++J) {
    EXPECT_TRUE(Got.leftChain[J]->sameRenderState(*Want.leftChain[J])) << When << " left " << J;
    EXPECT_TRUE(Got.rightChain[J]->sameRenderState(*Want.rightChain[J])) << When << " right " << J;
  }
  EXPECT_TRUE(Got.gainCopy->sameRenderState(*Want.gainCopy)) << When;
  EXPECT_EQ(Got.noise, Want.noise) << When;
}

} // namespace

// Both channels carry one signal, so the renderer computes the left chain
// once and hands each right copy the left copy's state: every right copy
// must then stand exactly where a second pass would have left it, through
// fresh buffers, skips and fades.
TEST_F(NoiseTest, TheRightChainEndsInTheTwoPassState) {
  Rig Fast, Slow;
  PrepareVaried(Fast, 0.0137);
  PrepareVaried(Slow, 0.0137);
  ASSERT_EQ(Fast.Filters.size() % 2, 1u);
  ASSERT_TRUE(Fast.Filters[8]->curve(0).count() == 1);

  Buffer Got(3 * Values), Want(3 * Values);
  renderNoise(Fast.Chains, Got.data(), FreshRender, 3 * Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Want.data(), 3 * Frames);
  EXPECT_EQ(Got, Want);
  ExpectSameStates(Fast.Chains, Slow.Chains, "fresh");

  const Buffer Old = OldContent(Values);
  const int Skip = 2345;
  const Buffer Mixed = Render(Fast, Skip, Old);
  SkipFrameByFrame(Slow.Chains, Skip);
  Buffer New(Values - 2 * Skip);
  RenderGeneratorFrameByFrame(Slow.Chains, New.data(), Frames - Skip);
  EXPECT_EQ(Mixed, Faded(Old, New, Skip, 0.0));
  ExpectSameStates(Fast.Chains, Slow.Chains, "skip and fade");

  seekChains(Fast.Chains, 0.4321);
  seekChains(Slow.Chains, 0.4321);
  const Buffer Continued = Render(Fast, -37, Old);
  Buffer Fresh(Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Fresh.data(), Frames);
  EXPECT_EQ(Continued, Faded(Old, Fresh, 0, 37 / 256.0));
  ExpectSameStates(Fast.Chains, Slow.Chains, "after a seek");
}

// Chains whose states differ take two passes: here the right copies are
// sought elsewhere, so the channels differ, each as the frame-by-frame
// algorithm has it.
TEST_F(NoiseTest, ChainsInDifferentStatesRenderInTwoPasses) {
  const auto Prepare = [](Rig& S) {
    PrepareVaried(S, 0.05);
    for (const auto& F : S.Chains.rightChain)
      F->seek(0.2, PlaybackCursor);
  };
  Rig Fast, Slow;
  Prepare(Fast);
  Prepare(Slow);
  Buffer Got(2 * Values), Want(2 * Values);
  renderNoise(Fast.Chains, Got.data(), FreshRender, 2 * Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Want.data(), 2 * Frames);
  EXPECT_EQ(Got, Want);
  int Differing = 0;
  for (int I = 0; I < 2 * Frames; ++I)
    Differing += Got[2 * I] != Got[2 * I + 1];
  EXPECT_GT(Differing, Frames);
  ExpectSameStates(Fast.Chains, Slow.Chains, "two passes");
}

// The unrounded values come from the same loop: for every length of chain
// (no section, one, a pair, pairs and one alone), mirrored and in two
// passes, each value rounds to the sample renderNoise stores, and both
// renders leave the chains and the generator alike.
TEST_F(NoiseTest, ValuesRoundToTheStoredSamples) {
  const auto Prepare = [](Rig& S, std::size_t Length, bool TwoPasses) {
    PrepareVaried(S, 0.05);
    S.Filters.resize(Length);
    S.Start(0.05);
    if (TwoPasses)
      for (const auto& F : S.Chains.rightChain)
        F->seek(0.2, PlaybackCursor);
  };
  for (const std::size_t Length : {0u, 1u, 2u, 5u, 11u}) {
    for (const bool TwoPasses : {false, true}) {
      SCOPED_TRACE(testing::Message() << Length << " sections, two passes " << TwoPasses);
      Rig Stored, Valued;
      Prepare(Stored, Length, TwoPasses);
      Prepare(Valued, Length, TwoPasses);
      Buffer Samples(2 * Values);
      renderNoise(Stored.Chains, Samples.data(), FreshRender, 2 * Values);
      // In pieces that end inside runs.
      std::vector<double> V(Samples.size());
      constexpr int Piece = 1000;
      for (int First = 0; First < 2 * Frames; First += Piece)
        renderNoiseValues(Valued.Chains, V.data() + 2 * First, std::min(Piece, 2 * Frames - First));
      int Fractional = 0;
      for (std::size_t I = 0; I < V.size(); ++I) {
        ASSERT_EQ(static_cast<std::int16_t>(std::nearbyint(V[I])), Samples[I]) << "value " << I;
        Fractional += V[I] != std::nearbyint(V[I]);
      }
      EXPECT_GT(Fractional, Frames);
      ExpectSameStates(Valued.Chains, Stored.Chains, "values");
    }
  }
}

// With headroom the values are those of the limited render wherever the
// limit holds nothing, and beyond it where it does, on the same side; the
// chains and the generator move on alike. Samples that are no finite number
// (a gain that overflows, times noise or a zero) go where the limit puts
// them in both.
TEST_F(NoiseTest, HeadroomValuesPassTheLimitAndOnlyThere) {
  const auto Prepare = [](Rig& S, std::size_t Length, bool TwoPasses, double AmpDb) {
    PrepareVaried(S, 0.05);
    S.Filters.resize(Length);
    S.Amp = MakeAmplitude({{0.0, AmpDb}, {0.3, AmpDb - 12.0}});
    S.Start(0.05);
    if (TwoPasses)
      for (const auto& F : S.Chains.rightChain)
        F->seek(0.2, PlaybackCursor);
  };
  for (const double AmpDb : {12.0, 4000.0}) {
    for (const std::size_t Length : {0u, 2u, 5u}) {
      for (const bool TwoPasses : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << AmpDb << " dB, " << Length << " sections, two passes " << TwoPasses);
        Rig Limited, Headroom;
        Prepare(Limited, Length, TwoPasses, AmpDb);
        Prepare(Headroom, Length, TwoPasses, AmpDb);
        std::vector<double> L(2 * Values), H(2 * Values);
        renderNoiseValues(Limited.Chains, L.data(), 2 * Frames);
        constexpr int Piece = 1000;
        for (int First = 0; First < 2 * Frames; First += Piece)
          renderNoiseValues(Headroom.Chains, H.data() + 2 * First,
                            std::min(Piece, 2 * Frames - First), ValueRange::Headroom);
        int Beyond = 0;
        for (std::size_t I = 0; I < L.size(); ++I) {
          if (std::abs(L[I]) < 16380.0) {
            ASSERT_EQ(H[I], L[I]) << "value " << I;
            continue;
          }
          ASSERT_EQ(std::abs(L[I]), 16380.0) << "value " << I;
          ASSERT_GE(H[I] * L[I], 16380.0 * 16380.0) << "value " << I;
          Beyond += std::abs(H[I]) > 16380.0;
        }
        if (AmpDb > 1000.0)
          EXPECT_EQ(H, L); // every sample infinite or a non-number
        else
          EXPECT_GT(Beyond, Frames / 10);
        ExpectSameStates(Headroom.Chains, Limited.Chains, "headroom");
      }
    }
  }
}

// Still sections whose coefficients hold -0.0 (a band-pass at 0 Hz, a
// high-pass held at half the rate) keep interpolating, since adding a zero
// increment turns -0.0 into 0.0: their state stays bit for bit that of the
// frame-by-frame algorithm.
TEST_F(NoiseTest, StillSectionsWithNegativeZeroCoefficientsKeepEveryBit) {
  const auto Prepare = [](Rig& S) {
    S.Filters.push_back(MakeFilter(FilterType::BandPass, {{0.0, 0.0}}, {{0.0, 30.0}}));
    S.Filters.push_back(MakeFilter(FilterType::HighPass, {{0.0, 30000.0}}, {{0.0, 30.0}}));
    S.Filters.push_back(MakeFilter(FilterType::BandPass, {{0.0, -10.0}}, {{0.0, 30.0}}));
    S.Start(0.003);
  };
  Rig Fast, Slow;
  Prepare(Fast);
  Prepare(Slow);
  Buffer Got(Values), Want(Values);
  renderNoise(Fast.Chains, Got.data(), FreshRender, Values);
  RenderGeneratorFrameByFrame(Slow.Chains, Want.data(), Frames);
  EXPECT_EQ(Got, Want);
  ExpectSameStates(Fast.Chains, Slow.Chains, "still sections");
}

} // namespace quellora
