// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/LevelMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "doc/Loudness.h"

namespace quellora {

namespace {

// Turns played 16-bit stereo frames into decaying readings. Sound updates each channel's linear
// peak, hold and mean square, then goes to the limit counter and the libebur128 state; silence
// decays the same channel values in one step and feeds zeros to that state. Decibels are worked
// out only when a reading is asked for.
constexpr double FullScale = 32768.0;
constexpr std::size_t ZeroFrames = 4096;
constexpr double LongestWindow = 3.0; // s, the short-term loudness

// A failed or NaN reading counts as silence, so callers can compare the result without a check of
// their own.
double loudness(ebur128_state* state, int (*read)(ebur128_state*, double*)) {
  double value = -std::numeric_limits<double>::infinity();
  if (read(state, &value) != EBUR128_SUCCESS || std::isnan(value))
    return -std::numeric_limits<double>::infinity();
  return value;
}

} // namespace

struct LevelMeter::Loudness {
  ebur128_state* meter = nullptr;
  ~Loudness() {
    if (meter)
      ebur128_destroy(&meter);
  }
};

LevelMeter::LevelMeter(double sampleRate)
    : m_sampleRate(sampleRate > 0.0 ? sampleRate : 44100.0),
      m_fall(std::pow(10.0, -FallDbPerSecond / 20.0 / m_sampleRate)),
      m_rmsWeight(1.0 - std::exp(-1.0 / (RmsSeconds * m_sampleRate))),
      m_holdFrames(static_cast<std::size_t>(HoldSeconds * m_sampleRate)),
      m_zeros(ZeroFrames * Channels, 0) {
  reset();
}

// Defined here because the unique_ptr needs the complete Loudness type, which the header only
// declares.
LevelMeter::~LevelMeter() = default;

void LevelMeter::reset() {
  m_channels = {};
  m_limits = {};
  m_silentFrames = 0;
  auto fresh = std::make_unique<Loudness>();
  // Mode S includes the momentary measurement, so one state answers both readings. Until it is set
  // up, m_loudness keeps the old one.
  fresh->meter =
      ebur128_init(Channels, static_cast<unsigned long>(std::lround(m_sampleRate)), EBUR128_MODE_S);
  if (!fresh->meter)
    throw std::runtime_error("cannot set up the loudness meter");
  m_loudness = std::move(fresh);
}

void LevelMeter::addFrames(const std::int16_t* frames, std::size_t count) {
  for (int c = 0; c < Channels; ++c) {
    Channel& ch = m_channels[static_cast<std::size_t>(c)];
    double peak = ch.peak, hold = ch.hold, meanSquare = ch.meanSquare;
    std::size_t age = ch.holdAge;
    for (std::size_t i = 0; i < count; ++i) {
      const double x = frames[i * Channels + static_cast<std::size_t>(c)] / FullScale;
      const double a = std::abs(x);
      peak = std::max(a, peak * m_fall);
      // An equal peak also restarts the hold time, so a repeated maximum keeps the hold up.
      if (peak >= hold) {
        hold = peak;
        age = 0;
      } else if (++age > m_holdFrames) {
        hold = std::max(peak, hold * m_fall);
      }
      meanSquare += m_rmsWeight * (x * x - meanSquare);
    }
    ch.peak = peak;
    ch.hold = hold;
    ch.holdAge = age;
    ch.meanSquare = meanSquare;
  }
  m_limits.addLimited(frames, count);
  feedLoudness(frames, count);
  if (count > 0)
    m_silentFrames = 0;
}

void LevelMeter::addSilence(std::size_t count) {
  const double n = static_cast<double>(count);
  for (Channel& ch : m_channels) {
    ch.peak *= std::pow(m_fall, n);
    // The hold stands until its time is up, then falls from there.
    const std::size_t standing = ch.holdAge < m_holdFrames ? m_holdFrames - ch.holdAge : 0;
    // At 44100 Hz the hold stands for 66150 frames. At an age of 60000, 10000 silent frames give
    // 6150 of standing and 3850 of falling, just as the loop in addFrames would count them.
    if (count > standing)
      ch.hold =
          std::max(ch.peak, ch.hold * std::pow(m_fall, static_cast<double>(count - standing)));
    ch.holdAge += count;
    ch.meanSquare *= std::pow(1.0 - m_rmsWeight, n);
  }
  const auto longest = static_cast<std::size_t>(LongestWindow * m_sampleRate) + ZeroFrames;
  // Zeros since the last sound are capped at the 3 s window plus one chunk, 136396 frames at 44100
  // Hz, so a longer pause feeds the meter nothing more.
  std::size_t zeros = std::min(count, longest - std::min(longest, m_silentFrames));
  m_silentFrames += zeros;
  while (zeros > 0) {
    const std::size_t chunk = std::min(zeros, ZeroFrames);
    feedLoudness(m_zeros.data(), chunk);
    zeros -= chunk;
  }
}

void LevelMeter::feedLoudness(const std::int16_t* frames, std::size_t count) {
  if (count > 0 && ebur128_add_frames_short(m_loudness->meter, frames, count) != EBUR128_SUCCESS)
    throw std::runtime_error("the loudness meter failed");
}

ChannelLevel LevelMeter::channel(int index) const {
  const Channel& ch = m_channels.at(static_cast<std::size_t>(index));
  // levelDecibels takes 20 log10, which suits amplitudes; halving it gives the 10 log10 a squared
  // value needs. A mean square of 0.25 gives -12.04, halved to -6.02 dBFS, the level of an RMS of
  // 0.5.
  return {levelDecibels(ch.peak), levelDecibels(ch.hold), 0.5 * levelDecibels(ch.meanSquare)};
}

double LevelMeter::momentary() const {
  return loudness(m_loudness->meter, ebur128_loudness_momentary);
}

double LevelMeter::shortTerm() const {
  return loudness(m_loudness->meter, ebur128_loudness_shortterm);
}

bool LevelMeter::silent(double floor) const {
  for (int c = 0; c < Channels; ++c) {
    const ChannelLevel l = channel(c);
    if (l.peak >= floor || l.hold >= floor || l.rms >= floor)
      return false;
  }
  return momentary() < floor && shortTerm() < floor;
}

} // namespace quellora
