// The live spectrum of what plays against the spectrum the curves predict:
// the generator's noise through a chain reads the chain's gain in dB.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "curve_points.h"
#include "synth/dpChainResponse.h"
#include "synth/dpLiveSpectrum.h"
#include "synth/dpNoise.h"

namespace quellora {

using synthtest::SetPoints;

namespace {

constexpr double Rate = 44100.0;

// Display frequencies from 40 Hz to 16 kHz, a few per octave.
std::vector<double> DisplayFrequencies(int Count = 120) {
  std::vector<double> F(static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I)
    F[static_cast<std::size_t>(I)] = 40.0 * std::pow(400.0, static_cast<double>(I) / (Count - 1));
  return F;
}

struct TChain {
  std::vector<std::unique_ptr<TdFilter>> Filters;
  TdFilter Amp;

  TChain(TdFilterType Type, double AmplitudeDb) {
    Amp.SetFilterType(ft_Amplitude);
    SetPoints(Amp.curve(0), {{0.0, AmplitudeDb}});
    auto F = std::make_unique<TdFilter>();
    F->SetFilterType(Type);
    SetPoints(F->curve(0), {{0.0, 1500.0}, {10.0, 1500.0}});
    SetPoints(F->curve(1), {{0.0, 50.0}});
    SetPoints(F->curve(2), {{0.0, 2.0}});
    Filters.push_back(std::move(F));
  }

  // Seconds of the chain's render, fed to Spectrum in pieces of 512 frames,
  // with the prediction at each frame's time.
  void Feed(TdLiveSpectrum& Spectrum, double Seconds) {
    TdRenderChains Chains = TdRenderChains::Make(Filters, Amp);
    SeekChains(Chains, 0.0);
    const TdLiveSpectrum::TPredictor Predict = [this](std::uint64_t Centre,
                                                      const std::vector<double>& Frequencies,
                                                      std::vector<double>& GainDb) {
      const TdChainResponse R = ChainResponseAt(Filters, Amp, Centre / Rate);
      for (std::size_t I = 0; I < Frequencies.size(); ++I)
        GainDb[I] = ChainLevelDb(R, Frequencies[I]);
      return true;
    };
    std::vector<std::int16_t> Buffer(2 * 512);
    const auto Pieces = static_cast<std::uint64_t>(Seconds * Rate / 512);
    for (std::uint64_t P = 0; P < Pieces; ++P) {
      RenderNoise(Chains, Buffer.data(), FreshRender, static_cast<int>(Buffer.size()));
      Spectrum.AddFrames(Buffer.data(), 512, P * 512, Predict);
    }
  }
};

} // namespace

TEST(LiveSpectrum, TheGeneratorThroughAFlatChainReadsZeroDecibels) {
  TChain Chain(ft_None, 0.0);
  TdLiveSpectrum Spectrum(Rate, DisplayFrequencies(), 4096, 2.0);
  Chain.Feed(Spectrum, 6.0);
  ASSERT_TRUE(Spectrum.HasSpectrum());
  const std::vector<double> Measured = Spectrum.MeasuredDb();
  const double Mean = std::accumulate(Measured.begin(), Measured.end(), 0.0) / Measured.size();
  EXPECT_NEAR(Mean, 0.0, 0.3);
  for (std::size_t I = 0; I < Measured.size(); ++I)
    EXPECT_NEAR(Measured[I], 0.0, 3.0) << Spectrum.Frequencies()[I] << " Hz";
  for (const double P : Spectrum.PredictedDb())
    EXPECT_NEAR(P, 0.0, 1e-9);
}

// Where the chain lets the noise through, the measured spectrum lies on the
// predicted one; the amplitude moves both alike. (Levels stay clear of the
// limiter, whose clipping would spread power over every frequency.)
TEST(LiveSpectrum, WhatPlaysIsWhatTheCurvesPredict) {
  struct TCase {
    TdFilterType Type;
    double AmplitudeDb;
  };
  for (const TCase C : {TCase{ft_LowPass, 0.0}, TCase{ft_BandPass, -3.0}, TCase{ft_Peak, -5.0},
                        TCase{ft_HighPass, -2.0}}) {
    SCOPED_TRACE(static_cast<int>(C.Type));
    TChain Chain(C.Type, C.AmplitudeDb);
    TdLiveSpectrum Spectrum(Rate, DisplayFrequencies(), 4096, 2.0);
    Chain.Feed(Spectrum, 6.0);
    ASSERT_TRUE(Spectrum.HasPrediction());
    const std::vector<double> Measured = Spectrum.MeasuredDb();
    const std::vector<double> Predicted = Spectrum.PredictedDb();
    double Sum = 0.0;
    int Count = 0;
    for (std::size_t I = 0; I < Measured.size(); ++I) {
      if (Predicted[I] < -30.0)
        continue;
      EXPECT_NEAR(Measured[I], Predicted[I], 3.0) << Spectrum.Frequencies()[I] << " Hz";
      Sum += Measured[I] - Predicted[I];
      ++Count;
    }
    ASSERT_GT(Count, 20);
    EXPECT_NEAR(Sum / Count, 0.0, 0.5);
  }
}

TEST(LiveSpectrum, FramesThatDoNotContinueStartAfresh) {
  TdLiveSpectrum Spectrum(Rate, DisplayFrequencies(), 1024);
  const std::vector<std::int16_t> Frames(2 * 1000, 1000);
  Spectrum.AddFrames(Frames.data(), 1000, 0, {});
  Spectrum.AddFrames(Frames.data(), 1000, 5000, {});
  EXPECT_FALSE(Spectrum.HasSpectrum());
  Spectrum.AddFrames(Frames.data(), 24, 6000, {});
  EXPECT_TRUE(Spectrum.HasSpectrum());
  EXPECT_FALSE(Spectrum.HasPrediction());
  Spectrum.Clear();
  EXPECT_FALSE(Spectrum.HasSpectrum());
}

} // namespace quellora
