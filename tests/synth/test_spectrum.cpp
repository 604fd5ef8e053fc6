#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "synth/Spectrum.h"

using namespace quellora;

namespace {

TEST(Spectrum, ASineAtABinCentreReadsItsAmplitude) {
  const int Size = 1024;
  Spectrum spectrum(Size);
  for (const int Bin : {1, 37, 300, 511}) {
    std::vector<float> Frame(Size);
    const double A = 0.5;
    for (int I = 0; I < Size; ++I)
      Frame[I] = static_cast<float>(A * std::sin(2.0 * std::numbers::pi * Bin * I / Size));
    std::vector<float> Power(spectrum.bins());
    spectrum.power(Frame.data(), Power.data());
    const double Expected = std::pow(A * spectrum.windowSum() / 2.0, 2.0);
    EXPECT_NEAR(Power[Bin] / Expected, 1.0, 1e-4) << "bin " << Bin;
    // The Hann window leaks into the two neighbours only.
    EXPECT_LT(Power[Bin + 3 < spectrum.bins() ? Bin + 3 : Bin - 3], Expected * 1e-8);
  }
}

TEST(Spectrum, NoiseAveragesToItsVarianceTimesTheWindowPower) {
  const int Size = 256;
  Spectrum spectrum(Size);
  std::uint32_t state = 12345;
  std::vector<double> Sum(spectrum.bins());
  std::vector<float> Frame(Size), Power(spectrum.bins());
  const int Frames = 400;
  for (int F = 0; F < Frames; ++F) {
    for (float& S : Frame) {
      state = state * 1664525u + 1013904223u;
      S = static_cast<float>(static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0);
    }
    spectrum.power(Frame.data(), Power.data());
    for (int K = 0; K < spectrum.bins(); ++K)
      Sum[K] += Power[K];
  }
  double Mean = 0.0;
  for (int K = 1; K < spectrum.bins() - 1; ++K)
    Mean += Sum[K] / Frames;
  Mean /= spectrum.bins() - 2;
  const double Variance = 1.0 / 3.0; // uniform on [-1, 1)
  EXPECT_NEAR(Mean / (Variance * spectrum.windowPowerSum()), 1.0, 0.05);
}

TEST(Spectrum, RefusesSizesThatAreNoPowerOfTwo) {
  for (const int Size : {0, 8, 100, 1 << 17})
    EXPECT_THROW(Spectrum{Size}, std::invalid_argument) << Size;
}

} // namespace
