/*
 * Checks spectrum power against closed-form values, for sines centred on a bin and for averaged
 * noise, and the sizes the constructor refuses. Expected powers are scaled by the window's own
 * sums, so no normalisation is assumed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "synth/Spectrum.h"

using namespace quellora;

namespace {

TEST(Spectrum, ASineAtABinCentreReadsItsAmplitude) {
  const int size = 1024;
  Spectrum spectrum(size);
  for (const int bin : {1, 37, 300, 511}) {
    std::vector<float> frame(size);
    const double a = 0.5;
    for (int i = 0; i < size; ++i)
      frame[i] = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * bin * i / size));
    std::vector<float> power(spectrum.bins());
    spectrum.power(frame.data(), power.data());
    // A real sine splits evenly between positive and negative frequencies, hence the half: with a
    // Hann sum near 512, 0.5 * 512 / 2 = 128, squared 16384.
    const double expected = std::pow(a * spectrum.windowSum() / 2.0, 2.0);
    EXPECT_NEAR(power[bin] / expected, 1.0, 1e-4) << "bin " << bin;
    // The Hann window leaks into the two neighbours only.
    EXPECT_LT(power[bin + 3 < spectrum.bins() ? bin + 3 : bin - 3], expected * 1e-8);
  }
}

TEST(Spectrum, NoiseAveragesToItsVarianceTimesTheWindowPower) {
  const int size = 256;
  Spectrum spectrum(size);
  std::uint32_t state = 12345;
  std::vector<double> sum(spectrum.bins());
  std::vector<float> frame(size), power(spectrum.bins());
  const int frames = 400;
  for (int f = 0; f < frames; ++f) {
    for (float& s : frame) {
      // Unsigned wrap-around keeps the state modulo 2^32, and the fixed seed repeats the same
      // noise every run.
      state = state * 1664525u + 1013904223u;
      s = static_cast<float>(static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0);
    }
    spectrum.power(frame.data(), power.data());
    for (int k = 0; k < spectrum.bins(); ++k)
      sum[k] += power[k];
  }
  double mean = 0.0;
  for (int k = 1; k < spectrum.bins() - 1; ++k)
    mean += sum[k] / frames;
  // The sum skips the first and last bins, leaving bins() - 2 terms.
  mean /= spectrum.bins() - 2;
  const double variance = 1.0 / 3.0; // uniform on [-1, 1)
  EXPECT_NEAR(mean / (variance * spectrum.windowPowerSum()), 1.0, 0.05);
}

TEST(Spectrum, RefusesSizesThatAreNoPowerOfTwo) {
  // 8 and 131072 are powers of two, so the size is bounded at both ends too.
  for (const int size : {0, 8, 100, 1 << 17})
    EXPECT_THROW(Spectrum{size}, std::invalid_argument) << size;
}

} // namespace
