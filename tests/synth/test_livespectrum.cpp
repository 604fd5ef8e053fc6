// The live spectrum of what plays against the spectrum the curves predict:
// the generator's noise through a chain reads the chain's gain in dB.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "curve_points.h"
#include "synth/ChainResponse.h"
#include "synth/LiveSpectrum.h"
#include "synth/Noise.h"

namespace quellora {

using synthtest::SetPoints;

namespace {

constexpr double Rate = 44100.0;

// Display frequencies from 40 Hz to 16 kHz, a few per octave.
std::vector<double> DisplayFrequencies(int count = 120) {
  std::vector<double> F(static_cast<std::size_t>(count));
  for (int I = 0; I < count; ++I)
    F[static_cast<std::size_t>(I)] = 40.0 * std::pow(400.0, static_cast<double>(I) / (count - 1));
  return F;
}

struct TChain {
  std::vector<std::unique_ptr<Filter>> Filters;
  Filter Amp;

  TChain(FilterType Type, double AmplitudeDb) {
    Amp.setFilterType(FilterType::Amplitude);
    SetPoints(Amp.curve(0), {{0.0, AmplitudeDb}});
    auto F = std::make_unique<Filter>();
    F->setFilterType(Type);
    SetPoints(F->curve(0), {{0.0, 1500.0}, {10.0, 1500.0}});
    SetPoints(F->curve(1), {{0.0, 50.0}});
    SetPoints(F->curve(2), {{0.0, 2.0}});
    Filters.push_back(std::move(F));
  }

  // Seconds of the chain's render, fed to Spectrum in pieces of 512 frames,
  // with the prediction at each frame's time.
  void Feed(LiveSpectrum& spectrum, double Seconds) {
    RenderChains Chains = RenderChains::make(Filters, Amp);
    seekChains(Chains, 0.0);
    const LiveSpectrum::Predictor Predict = [this](std::uint64_t Centre,
                                                   const std::vector<double>& Frequencies,
                                                   std::vector<double>& GainDb) {
      const ChainResponse R = chainResponseAt(Filters, Amp, Centre / Rate);
      for (std::size_t I = 0; I < Frequencies.size(); ++I)
        GainDb[I] = chainLevelDb(R, Frequencies[I]);
      return true;
    };
    std::vector<std::int16_t> Buffer(2 * 512);
    const auto Pieces = static_cast<std::uint64_t>(Seconds * Rate / 512);
    for (std::uint64_t P = 0; P < Pieces; ++P) {
      renderNoise(Chains, Buffer.data(), FreshRender, static_cast<int>(Buffer.size()));
      spectrum.addFrames(Buffer.data(), 512, P * 512, Predict);
    }
  }
};

} // namespace

TEST(LiveSpectrum, TheGeneratorThroughAFlatChainReadsZeroDecibels) {
  TChain Chain(FilterType::None, 0.0);
  LiveSpectrum spectrum(Rate, DisplayFrequencies(), 4096, 2.0);
  Chain.Feed(spectrum, 6.0);
  ASSERT_TRUE(spectrum.hasSpectrum());
  const std::vector<double> Measured = spectrum.measuredDb();
  const double Mean = std::accumulate(Measured.begin(), Measured.end(), 0.0) / Measured.size();
  EXPECT_NEAR(Mean, 0.0, 0.3);
  for (std::size_t I = 0; I < Measured.size(); ++I)
    EXPECT_NEAR(Measured[I], 0.0, 3.0) << spectrum.frequencies()[I] << " Hz";
  for (const double P : spectrum.predictedDb())
    EXPECT_NEAR(P, 0.0, 1e-9);
}

// Where the chain lets the noise through, the measured spectrum lies on the
// predicted one; the amplitude moves both alike. (Levels stay clear of the
// limiter, whose clipping would spread power over every frequency.)
TEST(LiveSpectrum, WhatPlaysIsWhatTheCurvesPredict) {
  struct TCase {
    FilterType Type;
    double AmplitudeDb;
  };
  for (const TCase C : {TCase{FilterType::LowPass, 0.0}, TCase{FilterType::BandPass, -3.0},
                        TCase{FilterType::Peak, -5.0}, TCase{FilterType::HighPass, -2.0}}) {
    SCOPED_TRACE(static_cast<int>(C.Type));
    TChain Chain(C.Type, C.AmplitudeDb);
    LiveSpectrum spectrum(Rate, DisplayFrequencies(), 4096, 2.0);
    Chain.Feed(spectrum, 6.0);
    ASSERT_TRUE(spectrum.hasPrediction());
    const std::vector<double> Measured = spectrum.measuredDb();
    const std::vector<double> Predicted = spectrum.predictedDb();
    double Sum = 0.0;
    int count = 0;
    for (std::size_t I = 0; I < Measured.size(); ++I) {
      if (Predicted[I] < -30.0)
        continue;
      EXPECT_NEAR(Measured[I], Predicted[I], 3.0) << spectrum.frequencies()[I] << " Hz";
      Sum += Measured[I] - Predicted[I];
      ++count;
    }
    ASSERT_GT(count, 20);
    EXPECT_NEAR(Sum / count, 0.0, 0.5);
  }
}

TEST(LiveSpectrum, FramesThatDoNotContinueStartAfresh) {
  LiveSpectrum spectrum(Rate, DisplayFrequencies(), 1024);
  const std::vector<std::int16_t> Frames(2 * 1000, 1000);
  spectrum.addFrames(Frames.data(), 1000, 0, {});
  spectrum.addFrames(Frames.data(), 1000, 5000, {});
  EXPECT_FALSE(spectrum.hasSpectrum());
  spectrum.addFrames(Frames.data(), 24, 6000, {});
  EXPECT_TRUE(spectrum.hasSpectrum());
  EXPECT_FALSE(spectrum.hasPrediction());
  spectrum.clear();
  EXPECT_FALSE(spectrum.hasSpectrum());
}

} // namespace quellora
