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

using synthtest::setPoints;

namespace {

constexpr double Rate = 44100.0;

// Display frequencies from 40 Hz to 16 kHz, a few per octave.
std::vector<double> displayFrequencies(int count = 120) {
  std::vector<double> f(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    f[static_cast<std::size_t>(i)] = 40.0 * std::pow(400.0, static_cast<double>(i) / (count - 1));
  return f;
}

struct Chain {
  std::vector<std::unique_ptr<Filter>> filters;
  Filter amp;

  Chain(FilterType type, double amplitudeDb) {
    amp.setFilterType(FilterType::Amplitude);
    setPoints(amp.curve(0), {{0.0, amplitudeDb}});
    auto f = std::make_unique<Filter>();
    f->setFilterType(type);
    setPoints(f->curve(0), {{0.0, 1500.0}, {10.0, 1500.0}});
    setPoints(f->curve(1), {{0.0, 50.0}});
    setPoints(f->curve(2), {{0.0, 2.0}});
    filters.push_back(std::move(f));
  }

  // Seconds of the chain's render, fed to Spectrum in pieces of 512 frames,
  // with the prediction at each frame's time.
  void feed(LiveSpectrum& spectrum, double seconds) {
    RenderChains chains = RenderChains::make(filters, amp);
    seekChains(chains, 0.0);
    const LiveSpectrum::Predictor predict = [this](std::uint64_t centre,
                                                   const std::vector<double>& frequencies,
                                                   std::vector<double>& gainDb) {
      const ChainResponse r = chainResponseAt(filters, amp, centre / Rate);
      for (std::size_t i = 0; i < frequencies.size(); ++i)
        gainDb[i] = chainLevelDb(r, frequencies[i]);
      return true;
    };
    std::vector<std::int16_t> buffer(2 * 512);
    const auto pieces = static_cast<std::uint64_t>(seconds * Rate / 512);
    for (std::uint64_t p = 0; p < pieces; ++p) {
      renderNoise(chains, buffer.data(), RenderRequest::fresh(), static_cast<int>(buffer.size()));
      spectrum.addFrames(buffer.data(), 512, p * 512, predict);
    }
  }
};

} // namespace

TEST(LiveSpectrum, TheGeneratorThroughAFlatChainReadsZeroDecibels) {
  Chain chain(FilterType::None, 0.0);
  LiveSpectrum spectrum(Rate, displayFrequencies(), 4096, 2.0);
  chain.feed(spectrum, 6.0);
  ASSERT_TRUE(spectrum.hasSpectrum());
  const std::vector<double> measured = spectrum.measuredDb();
  const double mean = std::accumulate(measured.begin(), measured.end(), 0.0) / measured.size();
  EXPECT_NEAR(mean, 0.0, 0.3);
  for (std::size_t i = 0; i < measured.size(); ++i)
    EXPECT_NEAR(measured[i], 0.0, 3.0) << spectrum.frequencies()[i] << " Hz";
  for (const double p : spectrum.predictedDb())
    EXPECT_NEAR(p, 0.0, 1e-9);
}

// Where the chain lets the noise through, the measured spectrum lies on the
// predicted one; the amplitude moves both alike. (Levels stay clear of the
// limiter, whose clipping would spread power over every frequency.)
TEST(LiveSpectrum, WhatPlaysIsWhatTheCurvesPredict) {
  struct Case {
    FilterType type;
    double amplitudeDb;
  };
  for (const Case c : {Case{FilterType::LowPass, 0.0}, Case{FilterType::BandPass, -3.0},
                       Case{FilterType::Peak, -5.0}, Case{FilterType::HighPass, -2.0}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Chain chain(c.type, c.amplitudeDb);
    LiveSpectrum spectrum(Rate, displayFrequencies(), 4096, 2.0);
    chain.feed(spectrum, 6.0);
    ASSERT_TRUE(spectrum.hasPrediction());
    const std::vector<double> measured = spectrum.measuredDb();
    const std::vector<double> predicted = spectrum.predictedDb();
    double sum = 0.0;
    int count = 0;
    for (std::size_t i = 0; i < measured.size(); ++i) {
      if (predicted[i] < -30.0)
        continue;
      EXPECT_NEAR(measured[i], predicted[i], 3.0) << spectrum.frequencies()[i] << " Hz";
      sum += measured[i] - predicted[i];
      ++count;
    }
    ASSERT_GT(count, 20);
    EXPECT_NEAR(sum / count, 0.0, 0.5);
  }
}

TEST(LiveSpectrum, FramesThatDoNotContinueStartAfresh) {
  LiveSpectrum spectrum(Rate, displayFrequencies(), 1024);
  const std::vector<std::int16_t> frames(2 * 1000, 1000);
  spectrum.addFrames(frames.data(), 1000, 0, {});
  spectrum.addFrames(frames.data(), 1000, 5000, {});
  EXPECT_FALSE(spectrum.hasSpectrum());
  spectrum.addFrames(frames.data(), 24, 6000, {});
  EXPECT_TRUE(spectrum.hasSpectrum());
  EXPECT_FALSE(spectrum.hasPrediction());
  spectrum.clear();
  EXPECT_FALSE(spectrum.hasSpectrum());
}

} // namespace quellora
