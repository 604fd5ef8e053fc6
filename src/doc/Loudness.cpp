// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/Loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ebur128.h>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quellora {

namespace {

constexpr int Channels = 2;
constexpr std::size_t ChunkFrames = 4096;
constexpr double FullScale = 32768.0;
// The momentary and short-term windows in 100 ms blocks.
constexpr std::size_t MomentaryBlocks = 4;
constexpr std::size_t ShortTermBlocks = 30;

} // namespace

double levelDecibels(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

// The momentary and short-term maxima come from the energies of the 100 ms
// blocks, kept for the last 3 s: asking libebur128 for its 3 s window every
// 100 ms would sum thirty times as many samples as the sound has.
struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;
  unsigned meteredChannels = Channels;
  std::size_t blockFrames = 0; // 100 ms, as ebur128_loudness_window counts them
  std::size_t untilBlock = 0;  // frames still to come in the present block
  std::size_t blocks = 0;      // blocks completed
  std::array<double, ShortTermBlocks> energies{};
  double maxMomentary = -std::numeric_limits<double>::infinity();
  double maxShortTerm = -std::numeric_limits<double>::infinity();
  unsigned parts = Parts::All;
  std::vector<double> scaled = std::vector<double>(ChunkFrames * Channels);
  ~State() {
    if (meter)
      ebur128_destroy(&meter);
  }

  // The loudness of the last Count blocks, once that many are complete.
  double windowLoudness(std::size_t count) const {
    double sum = 0.0;
    for (std::size_t k = 1; k <= count; ++k)
      sum += energies[(blocks - k) % ShortTermBlocks];
    return sum > 0.0 ? -0.691 + 10.0 * std::log10(sum / static_cast<double>(count))
                     : -std::numeric_limits<double>::infinity();
  }

  void completeBlock() {
    untilBlock = blockFrames;
    // The windows' maxima belong to the loudness: a meter of peaks alone
    // has no windows to ask.
    if (!(parts & Parts::Integrated))
      return;
    double block = 0.0;
    if (ebur128_loudness_window(meter, 100, &block) != EBUR128_SUCCESS)
      throw std::runtime_error("the loudness meter failed");
    energies[blocks % ShortTermBlocks] =
        std::isfinite(block) ? std::pow(10.0, (block + 0.691) / 10.0) : 0.0;
    ++blocks;
    if (blocks >= MomentaryBlocks)
      maxMomentary = std::max(maxMomentary, windowLoudness(MomentaryBlocks));
    if (blocks >= ShortTermBlocks)
      maxShortTerm = std::max(maxShortTerm, windowLoudness(ShortTermBlocks));
  }
};

LoudnessMeter::LoudnessMeter(double sampleRate, int meteredChannels, unsigned parts)
    : m_state(std::make_unique<State>()) {
  if (meteredChannels != 1 && meteredChannels != Channels)
    throw std::runtime_error("the loudness meter measures 1 or 2 channels");
  const auto rate = static_cast<unsigned long>(sampleRate);
  m_state->meteredChannels = static_cast<unsigned>(meteredChannels);
  // The histogram keeps the gating's memory constant over any duration.
  int modes = EBUR128_MODE_HISTOGRAM;
  if (parts & Parts::Integrated)
    modes |= EBUR128_MODE_I;
  if (parts & Parts::Range)
    modes |= EBUR128_MODE_LRA;
  if (parts & Parts::SamplePeak)
    modes |= EBUR128_MODE_SAMPLE_PEAK;
  if (parts & Parts::TruePeak)
    modes |= EBUR128_MODE_TRUE_PEAK;
  m_state->meter = ebur128_init(m_state->meteredChannels, rate, modes);
  m_state->parts = parts;
  if (!m_state->meter)
    throw std::runtime_error("cannot set up the loudness meter");
  m_state->blockFrames = rate / 10;
  m_state->untilBlock = m_state->blockFrames;
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::addFrames(const double* v, std::size_t frames, double gain) {
  State& s = *m_state;
  const double scale = gain / FullScale;
  // One channel is the left sample of every frame.
  const std::size_t stride = Channels / s.meteredChannels;
  while (frames > 0) {
    const std::size_t chunk = std::min({frames, ChunkFrames, s.untilBlock});
    for (std::size_t i = 0; i < chunk * s.meteredChannels; ++i)
      s.scaled[i] = v[i * stride] * scale;
    if (ebur128_add_frames_double(s.meter, s.scaled.data(), chunk) != EBUR128_SUCCESS)
      throw std::runtime_error("the loudness meter failed");
    s.untilBlock -= chunk;
    if (s.untilBlock == 0)
      s.completeBlock();
    v += chunk * Channels;
    frames -= chunk;
  }
}

Loudness LoudnessMeter::result() const {
  Loudness l;
  const unsigned parts = m_state->parts;
  l.integrated = -std::numeric_limits<double>::infinity();
  if (parts & Parts::Integrated)
    ebur128_loudness_global(m_state->meter, &l.integrated);
  if (!(parts & Parts::Range) ||
      ebur128_loudness_range(m_state->meter, &l.range) != EBUR128_SUCCESS)
    l.range = 0.0;
  for (unsigned c = 0; c < m_state->meteredChannels; ++c) {
    double peak = 0.0;
    if ((parts & Parts::SamplePeak) &&
        ebur128_sample_peak(m_state->meter, c, &peak) == EBUR128_SUCCESS)
      l.samplePeak = std::max(l.samplePeak, peak);
    if ((parts & Parts::TruePeak) && ebur128_true_peak(m_state->meter, c, &peak) == EBUR128_SUCCESS)
      l.truePeak = std::max(l.truePeak, peak);
  }
  l.maxMomentary = m_state->maxMomentary;
  l.maxShortTerm = m_state->maxShortTerm;
  return l;
}

} // namespace quellora
