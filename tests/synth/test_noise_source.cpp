// The source the chains start from: pink and brown noise by their spectra and
// level, the stereo width by the correlation of the channels, the render
// paths against the frame-by-frame algorithm, pinned renders, and the engine
// taking a new source while it plays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/NoiseSource.h"
#include "synth/NoiseValues.h"
#include "synth/Spectrum.h"
#include "test_filter_support.h"
#include "test_playback_support.h"

namespace quellora {

inline void PrintTo(const NoiseSource& Source, std::ostream* Out) {
  *Out << sourceColorName(Source.color) << " width " << Source.width;
}

using namespace synthtest;

namespace {

constexpr int Frames = 8192;
constexpr int Values = 2 * Frames;
using Buffer = std::vector<std::int16_t>;

std::string Named(const NoiseSource& Source) {
  return std::string(sourceColorName(Source.color)) + " width " + std::to_string(Source.width);
}

// Seconds of the source alone (no filters) at Rate, as values v, both
// channels interleaved, at an amplitude that keeps every sample far from
// the limits.
std::vector<double> SourceValues(const NoiseSource& Source, double Seconds, float Rate = 44100.0f) {
  Rig S;
  S.Amp = MakeAmplitude({{0.0, -10.0}});
  S.Start();
  S.Chains.source.start(Source, S.Chains.noise);
  setChainsSampleRate(S.Chains, Rate);
  seekChains(S.Chains, 0.0);
  const int count = static_cast<int>(Seconds * Rate);
  std::vector<double> V(2 * static_cast<std::size_t>(count));
  renderNoiseValues(S.Chains, V.data(), count);
  return V;
}

double ChannelPower(const std::vector<double>& V, int channel) {
  double Sum = 0.0;
  for (std::size_t I = channel; I < V.size(); I += 2)
    Sum += V[I] * V[I];
  return Sum / (V.size() / 2);
}

double Correlation(const std::vector<double>& V) {
  double L = 0.0, R = 0.0, LR = 0.0, L2 = 0.0, R2 = 0.0;
  const double N = V.size() / 2.0;
  for (std::size_t I = 0; I < V.size(); I += 2) {
    L += V[I];
    R += V[I + 1];
    LR += V[I] * V[I + 1];
    L2 += V[I] * V[I];
    R2 += V[I + 1] * V[I + 1];
  }
  const double Cov = LR / N - (L / N) * (R / N);
  return Cov / std::sqrt((L2 / N - (L / N) * (L / N)) * (R2 / N - (R / N) * (R / N)));
}

double Decibels(double PowerRatio) {
  return 10.0 * std::log10(PowerRatio);
}

// The slope in dB per octave of the left channel's power density between
// 50 Hz and 10 kHz: the spectra of consecutive frames averaged, the bins
// averaged in third-octave bands, a straight line fitted to the bands' levels
// over the octaves.
double SpectralSlope(const std::vector<double>& V, double Rate) {
  Spectrum spectrum(16384);
  const int Size = spectrum.size();
  std::vector<double> Sum(static_cast<std::size_t>(spectrum.bins()), 0.0);
  std::vector<float> Frame(static_cast<std::size_t>(Size)), Power(Sum.size());
  const std::size_t Total = V.size() / 2;
  for (std::size_t First = 0; First + Size <= Total; First += Size) {
    for (int K = 0; K < Size; ++K)
      Frame[K] = static_cast<float>(V[2 * (First + K)]);
    spectrum.power(Frame.data(), Power.data());
    for (std::size_t B = 0; B < Sum.size(); ++B)
      Sum[B] += Power[B];
  }
  std::vector<double> Octaves, Levels;
  for (double Low = 50.0; Low * std::cbrt(2.0) <= 10000.0 * 1.0001; Low *= std::cbrt(2.0)) {
    const double High = Low * std::cbrt(2.0);
    double Band = 0.0;
    int Bins = 0;
    for (int B = 1; B < spectrum.bins(); ++B) {
      const double F = spectrum.binFrequency(B, Rate);
      if (F >= Low && F < High) {
        Band += Sum[B];
        ++Bins;
      }
    }
    Octaves.push_back(std::log2(std::sqrt(Low * High)));
    Levels.push_back(10.0 * std::log10(Band / Bins));
  }
  double MX = 0.0, MY = 0.0;
  for (std::size_t I = 0; I < Octaves.size(); ++I) {
    MX += Octaves[I];
    MY += Levels[I];
  }
  MX /= Octaves.size();
  MY /= Octaves.size();
  double SXY = 0.0, SXX = 0.0;
  for (std::size_t I = 0; I < Octaves.size(); ++I) {
    SXY += (Octaves[I] - MX) * (Levels[I] - MY);
    SXX += (Octaves[I] - MX) * (Octaves[I] - MX);
  }
  return SXY / SXX;
}

// The frame algorithm one frame at a time, fed by a source of its own
// started as the chains' was.
void RenderSourceFrameByFrame(RenderChains& C, SourceState& Source, std::int16_t* B, int count) {
  RenderFrameByFrame(C, B, count,
                     [&](double& Left, double& Right) { Source.nextFrame(C.noise, Left, Right); });
}

// The mixed chain with an odd count of filters and blocks ending at other
// frames, started with Source.
void PrepareVaried(Rig& S, const NoiseSource& Source) {
  AddMixedFilters(S);
  S.Filters.push_back(MakeFilter(FilterType::Peak, {{0.0, 900.0}}, {{0.0, 50.0}}, {{0.0, 2.0}}));
  S.Filters[0]->setStep(0.011);
  S.Filters[4]->setStep(0.0005);
  S.Amp->setStep(0.013);
  S.Start(0.0137);
  S.Chains.source.start(Source, S.Chains.noise);
}

// FNV-1a over the samples.
std::uint64_t Hash(const Buffer& B) {
  std::uint64_t H = 0xCBF29CE484222325ull;
  for (const std::int16_t S : B) {
    for (int Byte = 0; Byte < 2; ++Byte) {
      H ^= (static_cast<std::uint16_t>(S) >> (8 * Byte)) & 0xFF;
      H *= 0x100000001B3ull;
    }
  }
  return H;
}

const NoiseSource Sources[] = {{SourceColor::Pink, 0.0},   {SourceColor::Brown, 0.0},
                               {SourceColor::White, 0.5},  {SourceColor::Pink, 0.5},
                               {SourceColor::Brown, 0.35}, {SourceColor::White, 1.0},
                               {SourceColor::Pink, 1.0}};

} // namespace

TEST(NoiseSource, ColourNamesReadInAnyCaseAndOnlyThose) {
  for (const SourceColor Color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    EXPECT_EQ(sourceColorOf(sourceColorName(Color)), Color);
  EXPECT_EQ(sourceColorOf("Pink"), SourceColor::Pink);
  EXPECT_EQ(sourceColorOf("BROWN"), SourceColor::Brown);
  for (const char* Bad : {"", "red", "pinkish", "pin", " pink", "grey"})
    EXPECT_FALSE(sourceColorOf(Bad)) << Bad;
}

TEST(NoiseSource, WidthsOutsideZeroToOneAreRefused) {
  SourceState state;
  state.start({SourceColor::Pink, 0.25}, NoiseStartState);
  for (const double Bad : {-0.001, 1.001, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(validSourceWidth(Bad)) << Bad;
    EXPECT_THROW(state.change({SourceColor::Brown, Bad}), std::invalid_argument) << Bad;
  }
  EXPECT_EQ(state.settings(), (NoiseSource{SourceColor::Pink, 0.25}));
}

// The second generator starts elsewhere than the first, never in a state
// that repeats itself, and alike for the same first state.
TEST(NoiseSource, SecondGeneratorIsSeededFromTheFirst) {
  EXPECT_EQ(secondNoiseState(NoiseStartState), secondNoiseState(NoiseStartState));
  for (const std::uint32_t Seed : {NoiseStartState, 1u, 2u, 0xFFFFFFFFu, 0x4C7FFFFFu}) {
    std::uint32_t Second = secondNoiseState(Seed);
    EXPECT_NE(Second, Seed);
    const std::uint32_t Before = Second;
    nextNoise(Second);
    EXPECT_NE(Second, Before) << Seed;
  }
}

// Pink falls by 3 dB and brown by 6 dB per octave from 50 Hz to 10 kHz, at
// the usual rate and at a high one; white stays flat.
TEST(NoiseSource, ColoursHaveTheirSlopes) {
  struct TCase {
    SourceColor Color;
    float Rate;
    double Slope;
    double Tolerance;
  };
  for (const TCase C : {TCase{SourceColor::White, 44100.0f, 0.0, 0.2},
                        TCase{SourceColor::Pink, 44100.0f, -3.0, 0.5},
                        TCase{SourceColor::Brown, 44100.0f, -6.0, 1.0},
                        TCase{SourceColor::Pink, 96000.0f, -3.0, 0.5},
                        TCase{SourceColor::Brown, 96000.0f, -6.0, 1.0}}) {
    const NoiseSource Source{C.Color, 0.0};
    SCOPED_TRACE(Named(Source) + " at " + std::to_string(C.Rate) + " Hz");
    const std::vector<double> V = SourceValues(Source, 30.0, C.Rate);
    EXPECT_NEAR(SpectralSlope(V, C.Rate), C.Slope, C.Tolerance);
  }
}

// Every colour has the power of white noise (within 0.5 dB), in both
// channels at every width, and at the lowest and highest rates.
TEST(NoiseSource, ColoursKeepTheLevelOfWhiteNoise) {
  const double white = ChannelPower(SourceValues({}, 60.0), 0);
  for (const SourceColor Color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    for (const double Width : {0.0, 0.5, 1.0}) {
      const NoiseSource Source{Color, Width};
      SCOPED_TRACE(Named(Source));
      const std::vector<double> V = SourceValues(Source, 60.0);
      EXPECT_NEAR(Decibels(ChannelPower(V, 0) / white), 0.0, 0.5);
      EXPECT_NEAR(Decibels(ChannelPower(V, 1) / white), 0.0, 0.5);
    }
  // The colour filters' coefficients follow the rate.
  for (const float Rate : {8000.0f, 192000.0f})
    for (const SourceColor Color : {SourceColor::Pink, SourceColor::Brown}) {
      const NoiseSource Source{Color, 0.0};
      SCOPED_TRACE(Named(Source) + " at " + std::to_string(Rate) + " Hz");
      const double Power = ChannelPower(SourceValues(Source, 30.0, Rate), 0);
      EXPECT_NEAR(Decibels(Power / ChannelPower(SourceValues({}, 30.0, Rate), 0)), 0.0, 0.5);
    }
}

// The level each colour has at each frequency, as predictions use it: its
// average over the band is that of white noise, and the rendered source's
// third-octave bands lie on it.
TEST(NoiseSource, SourceLevelDescribesTheRenderedSpectrum) {
  for (const float Rate : {44100.0f, 96000.0f})
    for (const SourceColor Color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown}) {
      SCOPED_TRACE(std::string(sourceColorName(Color)) + " at " + std::to_string(Rate));
      const int Steps = 1 << 20;
      double Mean = 0.0;
      for (int K = 0; K < Steps; ++K)
        Mean += std::pow(10.0, sourceLevelDb(Color, (K + 0.5) * Rate / 2.0 / Steps, Rate) / 10.0);
      EXPECT_NEAR(Mean / Steps, 1.0, 1e-3);
    }
  // Averaged spectra of the left channel of each colour, against white's.
  const auto spectrum = [](const std::vector<double>& V) {
    Spectrum Transform(8192);
    std::vector<double> Sum(static_cast<std::size_t>(Transform.bins()), 0.0);
    std::vector<float> Frame(8192), Power(Sum.size());
    for (std::size_t First = 0; First + 8192 <= V.size() / 2; First += 8192) {
      for (int K = 0; K < 8192; ++K)
        Frame[K] = static_cast<float>(V[2 * (First + K)]);
      Transform.power(Frame.data(), Power.data());
      for (std::size_t B = 0; B < Sum.size(); ++B)
        Sum[B] += Power[B];
    }
    return Sum;
  };
  const std::vector<double> white = spectrum(SourceValues({}, 30.0));
  for (const SourceColor Color : {SourceColor::Pink, SourceColor::Brown}) {
    SCOPED_TRACE(sourceColorName(Color));
    const std::vector<double> Coloured = spectrum(SourceValues({Color, 0.0}, 30.0));
    for (const double Centre : {100.0, 400.0, 1600.0, 6400.0}) {
      double Band = 0.0, WhiteBand = 0.0, Predicted = 0.0;
      int Bins = 0;
      for (std::size_t B = 1; B < white.size(); ++B) {
        const double F = B * 44100.0 / 8192;
        if (F >= Centre / std::cbrt(2.0) && F < Centre * std::cbrt(2.0)) {
          Band += Coloured[B];
          WhiteBand += white[B];
          Predicted += std::pow(10.0, sourceLevelDb(Color, F, 44100.0f) / 10.0);
          ++Bins;
        }
      }
      EXPECT_NEAR(Decibels(Band / WhiteBand), Decibels(Predicted / Bins), 1.0) << Centre << " Hz";
    }
  }
}

// The channels are identical at width 0, correlated by 1 - width between,
// and independent at width 1.
TEST(NoiseSource, WidthSetsTheCorrelationOfTheChannels) {
  for (const SourceColor Color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    for (const double Width : {0.0, 0.5, 1.0}) {
      const NoiseSource Source{Color, Width};
      SCOPED_TRACE(Named(Source));
      const std::vector<double> V = SourceValues(Source, 30.0);
      EXPECT_NEAR(Correlation(V), 1.0 - Width, Color == SourceColor::Brown ? 0.05 : 0.02);
      if (Width == 0.0) {
        for (std::size_t I = 0; I < V.size(); I += 2)
          ASSERT_EQ(V[I], V[I + 1]) << "frame " << I / 2;
      }
    }
}

// Through moving filters, fresh buffers, skips, fades and seeks, the runs
// render what the frame-by-frame algorithm does, for mono sources (the left
// chain computed once) and wide ones (two passes); the unrounded values
// round to the same samples.
TEST(NoiseSource, RendersEqualTheFrameByFrameAlgorithm) {
  for (const NoiseSource& Source : Sources) {
    SCOPED_TRACE(Named(Source));
    Rig Fast, Slow, Valued;
    PrepareVaried(Fast, Source);
    PrepareVaried(Slow, Source);
    PrepareVaried(Valued, Source);
    SourceState Reference;
    Reference.start(Source, Slow.Chains.noise);

    Buffer Got(3 * Values), Want(3 * Values);
    renderNoise(Fast.Chains, Got.data(), FreshRender, 3 * Values);
    RenderSourceFrameByFrame(Slow.Chains, Reference, Want.data(), 3 * Frames);
    ASSERT_EQ(Got, Want);

    std::vector<double> V(3 * Values);
    renderNoiseValues(Valued.Chains, V.data(), 3 * Frames);
    for (std::size_t I = 0; I < V.size(); ++I)
      ASSERT_EQ(static_cast<std::int16_t>(std::nearbyint(V[I])), Got[I]) << "value " << I;

    const Buffer Old = OldContent(Values);
    const int Skip = 2345;
    Buffer Mixed = Old;
    renderNoise(Fast.Chains, Mixed.data(), Skip, Values);
    SkipFrameByFrame(Slow.Chains, Skip);
    Buffer New(Values - 2 * Skip);
    RenderSourceFrameByFrame(Slow.Chains, Reference, New.data(), Frames - Skip);
    ASSERT_EQ(Mixed, Faded(Old, New, Skip, 0.0));

    seekChains(Fast.Chains, 0.4321);
    seekChains(Slow.Chains, 0.4321);
    Buffer Continued = Old;
    renderNoise(Fast.Chains, Continued.data(), -37, Values);
    Buffer Fresh(Values);
    RenderSourceFrameByFrame(Slow.Chains, Reference, Fresh.data(), Frames);
    ASSERT_EQ(Continued, Faded(Old, Fresh, 0, 37 / 256.0));
    EXPECT_EQ(Fast.Chains.noise, Slow.Chains.noise);
    EXPECT_EQ(Fast.Chains.source.secondNoise(), Reference.secondNoise());
  }
}

// Three buffers of each source through the mixed chain, pinned: a change of
// the colour filters, the normalisation, the width law or the seeding of
// the second generator shows here. The white source at width 0 is the
// renderer's plain one, pinned as it always was.
TEST(NoiseSource, PinnedRenders) {
  struct TCase {
    NoiseSource Source;
    std::uint64_t Hash;
  };
  const TCase Cases[] = {
      {{SourceColor::White, 0.0}, 0x6E9D4A651DE032C1ull},
      {{SourceColor::Pink, 0.0}, 0xA89A2937715D1699ull},
      {{SourceColor::Brown, 0.0}, 0xF42B84B06B77331Dull},
      {{SourceColor::White, 0.5}, 0x56B8CC7CF81125CBull},
      {{SourceColor::Pink, 0.5}, 0xBB967668B07CC8DAull},
      {{SourceColor::Brown, 0.35}, 0xCF2C52F69D5F903Bull},
      {{SourceColor::Pink, 1.0}, 0xB28F254B99872014ull},
  };
  for (const TCase& C : Cases) {
    Rig S;
    AddMixedFilters(S);
    S.Chains = RenderChains::make(S.Filters, *S.Amp, NoiseStartState, C.Source);
    seekChains(S.Chains, 0.0);
    Buffer B(3 * Values);
    renderNoise(S.Chains, B.data(), FreshRender, 3 * Values);
    EXPECT_EQ(Hash(B), C.Hash) << Named(C.Source) << std::hex << " 0x" << Hash(B);
  }
}

namespace {

// The engine's playing and queued buffers.
std::vector<Buffer> EngineBuffers(PlayEngine& Engine) {
  std::lock_guard Guard(Engine.renderLock());
  const PlayState& S = Engine.state();
  const std::int16_t* Playing = S.buffers[S.curBuffer ^ 1];
  const std::int16_t* queued = S.buffers[S.curBuffer];
  return {Buffer(Playing, Playing + Values), Buffer(queued, queued + Values)};
}

} // namespace

// A new source while playing is a live update: both buffers are spliced
// from 5000 frames after the play point on, the generators and the filters
// carry on, and the following buffers are of the new source.
TEST(NoiseSource, EngineTakesANewSourceWhilePlaying) {
  constexpr double BaseTime = 0.25;
  constexpr int Played = 1500;
  const NoiseSource Before{SourceColor::White, 0.0}, After{SourceColor::Brown, 0.6};

  playtest::TDocFilters RefDoc;
  RenderChains Ref = RenderChains::make(RefDoc.Filters, RefDoc.Amp, NoiseStartState, Before);
  seekChains(Ref, BaseTime);
  std::vector<Buffer> Want{Buffer(Values), Buffer(Values)};
  renderNoise(Ref, Want[0].data(), FreshRender, Values);
  renderNoise(Ref, Want[1].data(), FreshRender, Values);

  playtest::TRig R;
  EXPECT_FALSE(R.Engine->sourceChanged(After)) << "nothing plays yet";
  R.Engine->start(BaseTime, R.Doc.Filters, R.Doc.Amp, PlayState::NoEnd, NoiseStartState, Before);
  R.WaitForWrites(2);
  const std::vector<Buffer> Old = EngineBuffers(*R.Engine);
  ASSERT_EQ(Old, Want);
  R.Device->advance(Played);

  EXPECT_THROW(R.Engine->sourceChanged({SourceColor::Pink, 1.5}), std::invalid_argument);
  ASSERT_TRUE(R.Engine->sourceChanged(After));
  const std::vector<Buffer> Spliced = EngineBuffers(*R.Engine);

  Ref.source.change(After);
  seekChains(Ref, Ref.gainCopy->currentTime() - 2 * Frames / playtest::Rate);
  renderNoise(Ref, Want[0].data(), Played + 5000, Values);
  renderNoise(Ref, Want[1].data(), Played + 5000 - Frames, Values);
  EXPECT_EQ(Spliced, Want);
  EXPECT_TRUE(std::equal(Old[0].begin(), Old[0].begin() + 2 * (Played + 5000), Spliced[0].begin()));
  int Differing = 0;
  for (int I = 0; I < Frames; ++I)
    Differing += Spliced[1][2 * I] != Spliced[1][2 * I + 1];
  EXPECT_GT(Differing, Frames / 2) << "the queued buffer is wide";

  R.PlayBuffer();
  Buffer Next(Values);
  renderNoise(Ref, Next.data(), FreshRender, Values);
  EXPECT_EQ(EngineBuffers(*R.Engine)[1], Next);
  R.Engine->stop();
}

} // namespace quellora
