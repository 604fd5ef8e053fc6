// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/BandLevels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "synth/Spectrum.h"

namespace quellora {

namespace {

// Silence reads this instead of minus infinity.
constexpr double FloorPower = 1e-30;

// The power of two nearest one and a half frames: a Hann window that long
// weighs about one frame's samples (its equivalent length is two thirds of
// it).
int windowSize(int rate) {
  // At 48000 Hz this is 7200 samples.
  const double wanted = 1.5 * BandFrameSeconds * rate;
  int size = 16;
  // The factor √2 puts the switch at the geometric middle of two powers. For 7200 wanted, 4096 ·
  // √2 is 5793, still too small, so the size goes on to 8192 and stops there, as 11585 is enough.
  while (size < 65536 && size * std::sqrt(2.0) < wanted)
    size *= 2;
  return size;
}

} // namespace

std::vector<double> bandCentres(double rate) {
  const double highest = std::min(HighestBand, 0.45 * rate);
  std::vector<double> centres;
  for (int k = -13; k <= 12; ++k) {
    const double centre = 1000.0 * std::pow(2.0, k / 3.0);
    // The slack lets the rounded limits keep their bands: k = -13 gives 49.6 Hz, which a strict 50
    // Hz would drop.
    if (centre >= LowestBand * 0.99 && centre <= highest * 1.001)
      centres.push_back(centre);
  }
  return centres;
}

BandLevels bandLevels(const float* samples, std::size_t count, int rate) {
  BandLevels result;
  result.centres = bandCentres(rate);
  const int size = windowSize(rate);
  const auto hop = static_cast<std::size_t>(std::lround(BandFrameSeconds * rate));
  // Too short a sound returns its centres but no frames, which bandDistance answers with an
  // exception.
  if (count < static_cast<std::size_t>(size) || result.centres.empty())
    return result;
  Spectrum spectrum(size);
  // The bins of each band: from its lower edge up to its upper edge.
  std::vector<int> firstBin, lastBin;
  for (double centre : result.centres) {
    // Bin 0, the constant part, is left out. At 48000 Hz and size 8192 the 1000 Hz band runs from
    // bin 153 up to, not including, 192.
    firstBin.push_back(
        std::max(1, static_cast<int>(std::ceil(centre * std::pow(2.0, -1.0 / 6) * size / rate))));
    // Low bands can be narrower than a bin; each still gets at least one.
    lastBin.push_back(
        std::max(firstBin.back() + 1,
                 static_cast<int>(std::ceil(centre * std::pow(2.0, 1.0 / 6) * size / rate))));
  }
  std::vector<float> power(static_cast<std::size_t>(spectrum.bins()));
  for (std::size_t first = 0; first + static_cast<std::size_t>(size) <= count; first += hop) {
    spectrum.power(samples + first, power.data());
    for (std::size_t b = 0; b < result.centres.size(); ++b) {
      double sum = 0.0;
      for (int k = firstBin[b]; k < lastBin[b] && k < spectrum.bins(); ++k)
        sum += power[static_cast<std::size_t>(k)];
      // Appending band by band within a frame makes the layout that BandLevels::at indexes. A sum
      // of 0 reads -300 dB.
      result.db.push_back(10.0 * std::log10(sum + FloorPower));
    }
    ++result.frames;
  }
  return result;
}

// The result is the standard deviation of the differences: 3 and 5 dB give a mean of 4 and a mean
// square of 17, so the distance is 1 dB. Bands are paired by index, not by centre.
double bandDistance(const BandLevels& a, const BandLevels& b) {
  const int frames = std::min(a.frames, b.frames);
  const std::size_t bands = std::min(a.centres.size(), b.centres.size());
  if (frames <= 0 || bands == 0)
    throw std::invalid_argument("the two sounds share no frame of bands");
  double sum = 0.0, squares = 0.0;
  for (int f = 0; f < frames; ++f)
    for (std::size_t k = 0; k < bands; ++k) {
      const double d = a.at(f, static_cast<int>(k)) - b.at(f, static_cast<int>(k));
      sum += d;
      squares += d * d;
    }
  const double n = static_cast<double>(frames) * static_cast<double>(bands);
  const double mean = sum / n;
  // Rounding can push the variance of equal differences just below 0, where the root would be NaN.
  return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

} // namespace quellora
