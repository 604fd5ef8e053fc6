// SPDX-License-Identifier: MIT
#pragma once
// The sample formats a render is delivered in. Every format starts from v,
// the amplified sample halved, in double precision. The plain 16-bit render
// limits the sample first (|v| <= 16380, about -6 dBFS); the formats with
// room above that limit (24 bits, float, the lossy ones, and any render
// brought to a level) take v unlimited, and only their final quantisation
// holds a sample at the format's ends. The rules are exact: a file at
// 24 bits or in float holds these values sample for sample.

#include <cmath>
#include <cstdint>

#include "curve/Rounding.h"

namespace quellora {

enum class SampleBits { Bits16, Bits24, Float32 };

// Full scale of v in every format.
inline constexpr double ValueFullScale = 32768.0;
// Where the 16-bit render's limiter holds v: the amplified sample limited
// to +-32760, halved.
inline constexpr double LimitedValue = 16380.0;

// 16 bits: round-half-even(v), held within +-32767 (only a gain reaches
// beyond).
inline std::int16_t quantiseSample16(double v) {
  if (!(v > -32767.0))
    return -32767;
  if (v > 32767.0)
    return 32767;
  return static_cast<std::int16_t>(roundHalfEvenToInt(v));
}

// 24 bits: round-half-even(v * 256), held within +-(2^23 - 1).
inline std::int32_t quantiseSample24(double v) {
  const double x = v * 256.0;
  if (!(x > -8388607.0))
    return -8388607;
  if (x > 8388607.0)
    return 8388607;
  return roundHalfEvenToInt(x);
}

// Float: the single-precision value nearest to v / 32768 (full scale 1.0);
// values beyond full scale are kept.
inline float quantiseSampleFloat(double v) {
  return static_cast<float>(v / ValueFullScale);
}

// Bytes one sample takes in a PCM or float file.
inline int sampleBytes(SampleBits bits) {
  return bits == SampleBits::Bits16 ? 2 : bits == SampleBits::Bits24 ? 3 : 4;
}

} // namespace quellora
