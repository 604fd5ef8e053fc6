/*
 * Turns played 16-bit stereo frames into level and loudness readings. Each block of sound updates
 * the peak, hold and mean square per channel, then goes to the limit counter and to libebur128.
 * Time without sound takes another path: the channel values decay by formula, while the loudness
 * meter is fed real zeros up to a cap. The state stays linear, and decibels are worked out only
 * when a reading is asked for.
 */
#include "doc/dpLevelMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "doc/dpLoudness.h"

namespace quellora {

namespace {

constexpr double FullScale = 32768.0;
constexpr std::size_t ZeroFrames = 4096;
constexpr double LongestWindow = 3.0; // s, the short-term loudness

// A failed read or a NaN becomes minus infinity, which Silent counts as below any finite floor.
double Loudness(ebur128_state* State, int (*read)(ebur128_state*, double*)) {
  double Value = -std::numeric_limits<double>::infinity();
  if (read(State, &Value) != EBUR128_SUCCESS || std::isnan(Value))
    return -std::numeric_limits<double>::infinity();
  return Value;
}

} // namespace

struct TdLevelMeter::TLoudness {
  ebur128_state* Meter = nullptr;
  ~TLoudness() {
    if (Meter)
      ebur128_destroy(&Meter);
  }
};

// A rate that is zero, negative or NaN becomes 44100. FSampleRate is declared first in the class,
// so the factors after it can be derived from it.
TdLevelMeter::TdLevelMeter(double SampleRate)
    : FSampleRate(SampleRate > 0.0 ? SampleRate : 44100.0),
      FFall(std::pow(10.0, -FallDbPerSecond / 20.0 / FSampleRate)),
      FRmsWeight(1.0 - std::exp(-1.0 / (RmsSeconds * FSampleRate))),
      FHoldFrames(static_cast<std::size_t>(HoldSeconds * FSampleRate)),
      FZeros(ZeroFrames * Channels, 0) {
  Reset();
}

TdLevelMeter::~TdLevelMeter() = default;

void TdLevelMeter::Reset() {
  FChannels = {};
  FLimits = {};
  FSilentFrames = 0;
  auto Fresh = std::make_unique<TLoudness>();
  Fresh->Meter =
      ebur128_init(Channels, static_cast<unsigned long>(std::lround(FSampleRate)), EBUR128_MODE_S);
  if (!Fresh->Meter)
    throw std::runtime_error("cannot set up the loudness meter");
  FLoudness = std::move(Fresh);
}

void TdLevelMeter::AddFrames(const std::int16_t* Frames, std::size_t Count) {
  for (int C = 0; C < Channels; ++C) {
    TChannel& Ch = FChannels[static_cast<std::size_t>(C)];
    double peak = Ch.peak, Hold = Ch.Hold, MeanSquare = Ch.MeanSquare;
    std::size_t Age = Ch.HoldAge;
    for (std::size_t I = 0; I < Count; ++I) {
      const double X = Frames[I * Channels + static_cast<std::size_t>(C)] / FullScale;
      const double A = std::abs(X);
      peak = std::max(A, peak * FFall);
      // At 44100 Hz the hold stands for 66150 frames after it was set and starts to fall on the
      // next one, never below the peak.
      if (peak >= Hold) {
        Hold = peak;
        Age = 0;
      } else if (++Age > FHoldFrames) {
        Hold = std::max(peak, Hold * FFall);
      }
      MeanSquare += FRmsWeight * (X * X - MeanSquare);
    }
    Ch.peak = peak;
    Ch.Hold = Hold;
    Ch.HoldAge = Age;
    Ch.MeanSquare = MeanSquare;
  }
  FLimits.addLimited(Frames, Count);
  FeedLoudness(Frames, Count);
  if (Count > 0)
    FSilentFrames = 0;
}

void TdLevelMeter::AddSilence(std::size_t Count) {
  const double N = static_cast<double>(Count);
  // Powers replace the per-frame loop, so a long pause costs no more than a short one. With 150
  // frames of standing time left, 1000 silent frames lower the hold by 850 steps.
  for (TChannel& Ch : FChannels) {
    Ch.peak *= std::pow(FFall, N);
    // The hold stands until its time is up, then falls from there.
    const std::size_t Standing = Ch.HoldAge < FHoldFrames ? FHoldFrames - Ch.HoldAge : 0;
    if (Count > Standing)
      Ch.Hold = std::max(Ch.peak, Ch.Hold * std::pow(FFall, static_cast<double>(Count - Standing)));
    Ch.HoldAge += Count;
    Ch.MeanSquare *= std::pow(1.0 - FRmsWeight, N);
  }
  // At 44100 Hz at most 136396 zeros are fed in one stretch of silence, enough to push all sound
  // out of the 3 s window.
  const auto Longest = static_cast<std::size_t>(LongestWindow * FSampleRate) + ZeroFrames;
  std::size_t Zeros = std::min(Count, Longest - std::min(Longest, FSilentFrames));
  FSilentFrames += Zeros;
  while (Zeros > 0) {
    const std::size_t Chunk = std::min(Zeros, ZeroFrames);
    FeedLoudness(FZeros.data(), Chunk);
    Zeros -= Chunk;
  }
}

void TdLevelMeter::FeedLoudness(const std::int16_t* Frames, std::size_t Count) {
  if (Count > 0 && ebur128_add_frames_short(FLoudness->Meter, Frames, Count) != EBUR128_SUCCESS)
    throw std::runtime_error("the loudness meter failed");
}

TdChannelLevel TdLevelMeter::Channel(int Index) const {
  const TChannel& Ch = FChannels.at(static_cast<std::size_t>(Index));
  // Halving the decibels of a mean square equals taking its square root first.
  return {LevelDecibels(Ch.peak), LevelDecibels(Ch.Hold), 0.5 * LevelDecibels(Ch.MeanSquare)};
}

double TdLevelMeter::Momentary() const {
  return Loudness(FLoudness->Meter, ebur128_loudness_momentary);
}

double TdLevelMeter::ShortTerm() const {
  return Loudness(FLoudness->Meter, ebur128_loudness_shortterm);
}

bool TdLevelMeter::Silent(double Floor) const {
  for (int C = 0; C < Channels; ++C) {
    const TdChannelLevel L = Channel(C);
    if (L.peak >= Floor || L.Hold >= Floor || L.Rms >= Floor)
      return false;
  }
  return Momentary() < Floor && ShortTerm() < Floor;
}

} // namespace quellora
