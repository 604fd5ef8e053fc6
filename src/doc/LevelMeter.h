// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The meters of what plays: per channel the peak with a peak hold and the
// RMS level in dBFS, and the momentary (400 ms) and short-term (3 s)
// loudness of both channels (EBU R128, through libebur128). It is fed the
// 16-bit stereo frames as they were played (full scale 32768), and told
// when time passes without sound, so that the readings fall to silence.
//
// It also counts the samples that stood at the 16-bit render's limit, by
// the test the render's clip report uses (ClipCount).
//
// The peak follows every sample and falls by FallDbPerSecond after it; the
// hold keeps the highest peak for HoldSeconds and then falls as the peak
// does. The RMS level integrates the squared samples with a time constant of
// RmsSeconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "synth/ClipCount.h"

namespace quellora {

struct ChannelLevel {
  static constexpr double Silence = -std::numeric_limits<double>::infinity();
  double peak = Silence; // dBFS
  double hold = Silence;
  double rms = Silence;
};

class LevelMeter {
public:
  static constexpr int Channels = 2;
  static constexpr double FallDbPerSecond = 20.0 / 1.7;
  static constexpr double HoldSeconds = 1.5;
  static constexpr double RmsSeconds = 0.3;

  // Throws std::runtime_error when the loudness meter cannot be set up.
  explicit LevelMeter(double sampleRate);
  ~LevelMeter();
  LevelMeter(const LevelMeter&) = delete;
  LevelMeter& operator=(const LevelMeter&) = delete;

  double sampleRate() const { return m_sampleRate; }

  // Count frames, left sample first.
  void addFrames(const std::int16_t* frames, std::size_t count);
  // Count frames' time passes without sound.
  void addSilence(std::size_t count);
  // Everything as before the first frame: silence.
  void reset();

  ChannelLevel channel(int index) const;
  // LUFS; -inf for silence.
  double momentary() const;
  double shortTerm() const;
  // Every reading is below Floor dBFS (or LUFS).
  bool silent(double floor = -100.0) const;
  // Samples of both channels at the limit since the first frame.
  std::int64_t limitedSamples() const { return m_limits.total(); }

private:
  struct Channel {
    double peak = 0.0; // linear
    double hold = 0.0;
    std::size_t holdAge = 0; // frames since the hold was set
    double meanSquare = 0.0;
  };
  struct Loudness;

  void feedLoudness(const std::int16_t* frames, std::size_t count);

  double m_sampleRate;
  double m_fall;      // the peak's factor per frame
  double m_rmsWeight; // of a new squared sample
  std::size_t m_holdFrames;
  std::array<Channel, Channels> m_channels{};
  ClipCount m_limits;
  // Silence fed to the loudness meter since the last sound; beyond its
  // longest window more changes nothing.
  std::size_t m_silentFrames = 0;
  std::vector<std::int16_t> m_zeros;
  std::unique_ptr<Loudness> m_loudness;
};

} // namespace quellora
