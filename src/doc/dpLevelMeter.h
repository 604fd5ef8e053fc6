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

struct TdChannelLevel {
  static constexpr double Silence = -std::numeric_limits<double>::infinity();
  double peak = Silence; // dBFS
  double Hold = Silence;
  double Rms = Silence;
};

class TdLevelMeter {
public:
  static constexpr int Channels = 2;
  static constexpr double FallDbPerSecond = 20.0 / 1.7;
  static constexpr double HoldSeconds = 1.5;
  static constexpr double RmsSeconds = 0.3;

  // Throws std::runtime_error when the loudness meter cannot be set up.
  explicit TdLevelMeter(double SampleRate);
  ~TdLevelMeter();
  TdLevelMeter(const TdLevelMeter&) = delete;
  TdLevelMeter& operator=(const TdLevelMeter&) = delete;

  double SampleRate() const { return FSampleRate; }

  // Count frames, left sample first.
  void AddFrames(const std::int16_t* Frames, std::size_t Count);
  // Count frames' time passes without sound.
  void AddSilence(std::size_t Count);
  // Everything as before the first frame: silence.
  void Reset();

  TdChannelLevel Channel(int Index) const;
  // LUFS; -inf for silence.
  double Momentary() const;
  double ShortTerm() const;
  // Every reading is below Floor dBFS (or LUFS).
  bool Silent(double Floor = -100.0) const;
  // Samples of both channels at the limit since the first frame.
  std::int64_t LimitedSamples() const { return FLimits.total(); }

private:
  struct TChannel {
    double peak = 0.0; // linear
    double Hold = 0.0;
    std::size_t HoldAge = 0; // frames since the hold was set
    double MeanSquare = 0.0;
  };
  struct TLoudness;

  void FeedLoudness(const std::int16_t* Frames, std::size_t Count);

  double FSampleRate;
  double FFall;      // the peak's factor per frame
  double FRmsWeight; // of a new squared sample
  std::size_t FHoldFrames;
  std::array<TChannel, Channels> FChannels{};
  ClipCount FLimits;
  // Silence fed to the loudness meter since the last sound; beyond its
  // longest window more changes nothing.
  std::size_t FSilentFrames = 0;
  std::vector<std::int16_t> FZeros;
  std::unique_ptr<TLoudness> FLoudness;
};

} // namespace quellora
