#pragma once
// Samples that a render could not keep as designed, per channel: in the
// plain 16-bit render those the limiter held (they round to +-16380, and
// nothing else does but a sample within a step of the limit), in the wider
// formats those beyond full scale. The renderer's reports and the meters of
// what plays use these same tests.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "synth/dpSampleFormats.h"

namespace quellora {

// A stored 16-bit sample of the limited render at the limit.
inline bool SampleAtLimit(std::int16_t S) {
  return S >= 16380 || S <= -16380;
}
// A value v that the limited render stores at the limit: the limited value
// itself, or the unlimited v of a sample the limiter would hold.
inline bool ValueAtLimit(double V) {
  return std::abs(V) >= LimitedValue - 0.5;
}
// A value beyond what the formats hold at full scale.
inline bool ValueAboveFullScale(double V) {
  return std::abs(V) > ValueFullScale;
}

struct TdClipCount {
  std::array<std::int64_t, 2> Samples{}; // left, right
  double Peak = 0.0;                     // the largest |v| looked at

  std::int64_t Total() const { return Samples[0] + Samples[1]; }

  // Frames stereo frames of the limited 16-bit render.
  void AddLimited(const std::int16_t* Frames, std::size_t Count) {
    for (std::size_t I = 0; I < Count; ++I) {
      Samples[0] += SampleAtLimit(Frames[2 * I]);
      Samples[1] += SampleAtLimit(Frames[2 * I + 1]);
    }
  }
  // The same for values v of the limited render (or unlimited ones, asking
  // which the limited render would hold).
  void AddLimited(const double* V, std::size_t Count) {
    for (std::size_t I = 0; I < Count; ++I) {
      Samples[0] += ValueAtLimit(V[2 * I]);
      Samples[1] += ValueAtLimit(V[2 * I + 1]);
    }
  }
  // Frames of values v times Gain: those beyond full scale, and the peak.
  void AddAboveFullScale(const double* V, std::size_t Count, double Gain) {
    double Largest = Peak;
    for (std::size_t I = 0; I < Count; ++I) {
      const double L = V[2 * I] * Gain, R = V[2 * I + 1] * Gain;
      Samples[0] += ValueAboveFullScale(L);
      Samples[1] += ValueAboveFullScale(R);
      Largest = std::max({Largest, std::abs(L), std::abs(R)});
    }
    Peak = Largest;
  }
  // The largest |v| of Count values.
  void AddPeak(const double* V, std::size_t Count) {
    double Largest = Peak;
    for (std::size_t I = 0; I < Count; ++I)
      Largest = std::max(Largest, std::abs(V[I]));
    Peak = Largest;
  }
};

} // namespace quellora
