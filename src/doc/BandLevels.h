// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A sound as the ear groups it: levels in third-octave bands from 50 Hz to
// 16 kHz (or 0.9 times half the rate, when that is lower) in frames of
// 100 ms, and the distance of two such pictures, with which a design made
// from a recording is judged against the recording.

#include <cstddef>
#include <vector>

namespace quellora {

inline constexpr double BandFrameSeconds = 0.1;
inline constexpr double LowestBand = 50.0;
inline constexpr double HighestBand = 16000.0;

struct BandLevels {
  std::vector<double> centres; // the bands' centre frequencies, ascending
  int frames = 0;
  std::vector<double> db; // frame by frame, band by band

  double at(int frame, int band) const {
    return db[static_cast<std::size_t>(frame) * centres.size() + static_cast<std::size_t>(band)];
  }
};

// The centres 1000 · 2^(k/3) Hz from 50 Hz to the lower of 16 kHz and
// 0.45 · Rate.
std::vector<double> bandCentres(double rate);

// The band levels of Count samples at Rate: frames 100 ms apart, each
// taken through a Hann window of the power of two nearest 150 ms of
// samples (which weighs about 100 ms of them), its power summed over the
// bins of each band, in dB (a floor far below any sound stands for silence). Frames
// whose window would reach past the samples are left out.
BandLevels bandLevels(const float* samples, std::size_t count, int rate);

// The root mean square over frames and bands of the difference of A and B
// in dB, after one overall offset (their mean difference) is taken away;
// over the frames and bands both have. Throws std::invalid_argument when
// they share none.
double bandDistance(const BandLevels& a, const BandLevels& b);

} // namespace quellora
