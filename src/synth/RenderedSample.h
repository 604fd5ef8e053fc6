// SPDX-License-Identifier: MIT
#pragma once
// What the renderer makes of an amplified sample y: the value v = y / 2,
// limited to +-32760 first or not, and the 16-bit sample, v rounded halves
// to even. Internal to the synthesis core. Everything here has internal
// linkage and calls no library function, so that the copy in a file
// compiled for AVX2 never stands in for another file's.

#include <cfloat>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "synth/LaneKernel.h"

namespace quellora {
namespace {

constexpr double SampleLimit = 32760.0;

// Limits to +-32760 (a non-number counts as below the range) and halves:
// the value v, in -16380..16380, that the 16-bit render stores...
inline double limitedHalf(double y) {
  if (!(y >= -SampleLimit))
    y = -SampleLimit;
  else if (y > SampleLimit)
    y = SampleLimit;
  return y / 2.0;
}

// ...or halves without the limit, for the formats with room above it; a
// sample that is no finite number is still placed where the limiter puts it.
inline double headroomHalf(double y) {
  if (!(__builtin_fabs(y) <= DBL_MAX))
    y = y > 0.0 ? SampleLimit : -SampleLimit;
  return y / 2.0;
}

// roundHalfEvenToInt (curve/Rounding.h), here with internal linkage.
inline int roundedHalfEven(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int>(std::nearbyint(x));
#endif
}

// What a render stores per channel: 16-bit samples, v rounded halves to
// even, into which the buffer's old content can fade...
struct RoundedSamples {
  using Sample = std::int16_t;
  static constexpr bool Fades = true;
  static constexpr LaneStore Kind = LaneStore::Samples;
  static Sample fromAmplified(double y) {
    return static_cast<Sample>(roundedHalfEven(limitedHalf(y)));
  }
  static Sample mix(Sample old, Sample incoming, double fade) {
    return static_cast<Sample>(roundedHalfEven(old * (1.0 - fade) + incoming * fade));
  }
};

// ...or v itself, limited or not, for the wider formats, always rendered
// fresh.
template <double (*Half)(double), LaneStore K> struct HalvedValues {
  using Sample = double;
  static constexpr bool Fades = false;
  static constexpr LaneStore Kind = K;
  static Sample fromAmplified(double y) { return Half(y); }
};
using LimitedValues = HalvedValues<limitedHalf, LaneStore::Limited>;
using HeadroomValues = HalvedValues<headroomHalf, LaneStore::Headroom>;

} // namespace
} // namespace quellora
