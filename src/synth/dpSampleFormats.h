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

enum class TdSampleBits { sb_16, sb_24, sb_32f };

// Full scale of v in every format.
inline constexpr double ValueFullScale = 32768.0;
// Where the 16-bit render's limiter holds v: the amplified sample limited
// to +-32760, halved.
inline constexpr double LimitedValue = 16380.0;

// 16 bits: round-half-even(v), held within +-32767 (only a gain reaches
// beyond).
inline std::int16_t QuantiseSample16(double V) {
  if (!(V > -32767.0))
    return -32767;
  if (V > 32767.0)
    return 32767;
  return static_cast<std::int16_t>(roundHalfEvenToInt(V));
}

// 24 bits: round-half-even(v * 256), held within +-(2^23 - 1).
inline std::int32_t QuantiseSample24(double V) {
  const double X = V * 256.0;
  if (!(X > -8388607.0))
    return -8388607;
  if (X > 8388607.0)
    return 8388607;
  return roundHalfEvenToInt(X);
}

// Float: the single-precision value nearest to v / 32768 (full scale 1.0);
// values beyond full scale are kept.
inline float QuantiseSampleFloat(double V) {
  return static_cast<float>(V / ValueFullScale);
}

// Bytes one sample takes in a PCM or float file.
inline int SampleBytes(TdSampleBits Bits) {
  return Bits == TdSampleBits::sb_16 ? 2 : Bits == TdSampleBits::sb_24 ? 3 : 4;
}

} // namespace quellora
