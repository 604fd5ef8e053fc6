// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/LiveSpectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "synth/Noise.h"

namespace quellora {

namespace {

// Brings 16-bit samples into -1 to just below 1: -32768 becomes -1.
constexpr double FullScale = 32768.0;

// Takes a power, not an amplitude, so 0.01 gives -20 dB. Zero, negative and non-number input all
// give -inf.
double decibels(double power) {
  return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

} // namespace

// A variance scales with the square of the amplitude, hence FullScale twice.
double LiveSpectrum::noiseVariance() {
  return NoiseValueVariance / (FullScale * FullScale);
}

// The weight turns the time constant into a share per hop: at 48000 Hz, size 4096 and 0.25 s, it
// is 1 - exp(-2048 / 12000), about 0.157. It is computed before the body checks the rate, so the
// lower bounds keep a zero from dividing. Initialisers run in declaration order, so m_hop has to
// stay declared ahead of m_weight.
LiveSpectrum::LiveSpectrum(double sampleRate, std::vector<double> frequencies, int size,
                           double smoothing)
    : m_sampleRate(sampleRate), m_frequencies(std::move(frequencies)), m_spectrum(size),
      m_hop(size / 2),
      m_weight(1.0 - std::exp(-m_hop / (std::max(smoothing, 1e-3) * std::max(sampleRate, 1.0)))),
      m_left(static_cast<std::size_t>(size)), m_right(static_cast<std::size_t>(size)),
      m_powerLeft(static_cast<std::size_t>(m_spectrum.bins())),
      m_powerRight(static_cast<std::size_t>(m_spectrum.bins())),
      m_average(static_cast<std::size_t>(m_spectrum.bins())), m_predicted(m_frequencies.size()),
      m_gainDb(m_frequencies.size()) {
  // Written as a negation so that a non-number is refused too.
  if (!(sampleRate > 0.0))
    throw std::invalid_argument("a live spectrum needs a sample rate above 0");
  mapFrequencies();
}

void LiveSpectrum::mapFrequencies() {
  const double binWidth = m_sampleRate / m_spectrum.size();
  const int lastBin = m_spectrum.bins() - 1;
  const std::size_t n = m_frequencies.size();
  m_reach.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double f = m_frequencies[i];
    // The display frequency stands for the band halfway (on the log scale)
    // to its neighbours.
    const double below = i > 0 ? std::sqrt(f * m_frequencies[i - 1]) : f;
    const double above = i + 1 < n ? std::sqrt(f * m_frequencies[i + 1]) : f;
    // Takes the bins from below up to but not including above, so neighbouring bands share none.
    // With bins 11.71875 Hz wide, 100 to 200 Hz gives bins 9 to 17.
    const int first = std::clamp(static_cast<int>(std::ceil(below / binWidth)), 0, lastBin);
    const int last = std::clamp(static_cast<int>(std::ceil(above / binWidth)) - 1, 0, lastBin);
    // Clamping alone can make last reach first for a band outside the bins, so an empty band is
    // tested for separately.
    if (last >= first && above > below) {
      m_reach[i] = {first, last, 0.0};
    } else {
      // The band holds no bin, so the two around it are interpolated. With the same width, 20 Hz
      // lies at bin 1.707 and gives {2, 1, 0.707}; last below first marks this case for
      // measuredDb.
      const double bin = std::clamp(f / binWidth, 1.0, static_cast<double>(lastBin));
      const int upper = std::clamp(static_cast<int>(std::ceil(bin)), 1, lastBin);
      m_reach[i] = {upper, upper - 1, bin - (upper - 1)};
    }
  }
}

void LiveSpectrum::clear() {
  m_fill = 0;
  m_next = 0;
  std::fill(m_average.begin(), m_average.end(), 0.0);
  std::fill(m_predicted.begin(), m_predicted.end(), 0.0);
  m_framesAnalysed = 0;
  m_predictions = 0;
}

// The first value is taken whole; blending it with the initial zero would make the display climb
// slowly from nothing.
double LiveSpectrum::smoothed(double old, double incoming, bool first) const {
  return first ? incoming : old + m_weight * (incoming - old);
}

void LiveSpectrum::addFrames(const std::int16_t* frames, std::uint32_t count, std::uint64_t first,
                             const Predictor& predict) {
  // A gap drops only the partly filled frame, which would otherwise join unrelated samples. The
  // smoothed spectra carry on.
  if (first != m_next)
    m_fill = 0;
  m_next = first + count;
  const int size = m_spectrum.size();
  for (std::uint32_t i = 0; i < count; ++i) {
    m_left[static_cast<std::size_t>(m_fill)] = static_cast<float>(frames[2 * i] / FullScale);
    m_right[static_cast<std::size_t>(m_fill)] = static_cast<float>(frames[2 * i + 1] / FullScale);
    if (++m_fill < size)
      continue;
    // The frame ends with frame I of this piece.
    analyse(first + i + 1 - static_cast<std::uint64_t>(size / 2), predict);
    // Its second half is the next frame's first.
    std::copy(m_left.begin() + m_hop, m_left.end(), m_left.begin());
    std::copy(m_right.begin() + m_hop, m_right.end(), m_right.begin());
    // After the first full frame, one hop of new samples completes each further one.
    m_fill = size - m_hop;
  }
}

void LiveSpectrum::analyse(std::uint64_t centre, const Predictor& predict) {
  m_spectrum.power(m_left.data(), m_powerLeft.data());
  m_spectrum.power(m_right.data(), m_powerRight.data());
  const bool firstFrame = m_framesAnalysed == 0;
  for (std::size_t k = 0; k < m_average.size(); ++k)
    m_average[k] = smoothed(m_average[k], 0.5 * (m_powerLeft[k] + m_powerRight[k]), firstFrame);
  ++m_framesAnalysed;
  // The measured average is already updated here, so a missing prediction holds back only the
  // predicted curve.
  if (!predict || !predict(centre, m_frequencies, m_gainDb))
    return;
  // Counted apart from the analysed frames, as the first known prediction may come many frames
  // later.
  const bool firstPrediction = m_predictions == 0;
  // Smooths linear power, as the measured side does; averaging the dB values would give a
  // different curve.
  for (std::size_t i = 0; i < m_predicted.size(); ++i)
    m_predicted[i] = smoothed(m_predicted[i], std::pow(10.0, m_gainDb[i] / 10.0), firstPrediction);
  ++m_predictions;
}

std::vector<double> LiveSpectrum::measuredDb() const {
  const double scale = 1.0 / (noiseVariance() * m_spectrum.windowPowerSum());
  std::vector<double> result(m_reach.size());
  for (std::size_t i = 0; i < m_reach.size(); ++i) {
    const Reach& r = m_reach[i];
    double power;
    if (r.last >= r.first) {
      double sum = 0.0;
      for (int k = r.first; k <= r.last; ++k)
        sum += m_average[static_cast<std::size_t>(k)];
      // The mean and not the sum, so that a wide band reads no higher than a narrow one on a flat
      // spectrum.
      power = sum / (r.last - r.first + 1);
    } else {
      // Here last is the lower bin and first the upper: a weight of 0.707 takes 0.293 of the lower
      // one.
      power = (1.0 - r.weight) * m_average[static_cast<std::size_t>(r.last)] +
              r.weight * m_average[static_cast<std::size_t>(r.first)];
    }
    result[i] = decibels(power * scale);
  }
  return result;
}

// Reads -inf throughout until a first prediction arrives, as the stored powers start at zero.
std::vector<double> LiveSpectrum::predictedDb() const {
  std::vector<double> result(m_predicted.size());
  std::transform(m_predicted.begin(), m_predicted.end(), result.begin(), decibels);
  return result;
}

} // namespace quellora
