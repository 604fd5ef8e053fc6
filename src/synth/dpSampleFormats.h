#pragma once
// The sample formats a render is delivered in. Every format starts from v,
// the value the 16-bit path rounds: the limited sample halved, in double
// precision, so that |v| <= 16380 before any gain. The rules are exact: a
// file at 24 bits or in float holds these values sample for sample.

#include <cmath>
#include <cstdint>

#include "curve/dpRounding.h"

namespace quellora {

enum class TdSampleBits { sb_16, sb_24, sb_32f };

// 16 bits: round-half-even(v). A value beyond the 16-bit range (only a
// normalising gain can produce one) is held at the range's end.
inline std::int16_t QuantiseSample16(double V) {
  if (!(V > -32768.0))
    return -32768;
  if (V > 32767.0)
    return 32767;
  return static_cast<std::int16_t>(RoundHalfEvenToInt(V));
}

// 24 bits: round-half-even(v * 256), held within the 24-bit range.
inline std::int32_t QuantiseSample24(double V) {
  const double X = V * 256.0;
  if (!(X > -8388608.0))
    return -8388608;
  if (X > 8388607.0)
    return 8388607;
  return RoundHalfEvenToInt(X);
}

// Float: the single-precision value nearest to v / 32768 (full scale 1.0).
inline float QuantiseSampleFloat(double V) {
  return static_cast<float>(V / 32768.0);
}

// Bytes one sample takes in a PCM or float file.
inline int SampleBytes(TdSampleBits Bits) {
  return Bits == TdSampleBits::sb_16 ? 2 : Bits == TdSampleBits::sb_24 ? 3 : 4;
}

} // namespace quellora
