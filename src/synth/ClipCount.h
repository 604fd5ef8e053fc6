// SPDX-License-Identifier: MIT
#pragma once
// Samples that a render could not keep as designed, per channel: in the
// plain 16-bit render those the limiter held (they round to +-16380, and
// nothing else does but a sample within a step of the limit), in the wider
// formats those beyond full scale. The renderer's reports and the meters of
// what plays use these same tests. Each count first looks for the largest
// magnitude, one quick pass, and counts per channel only when something
// reaches the limit.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "synth/SampleFormats.h"

namespace quellora {

// A stored 16-bit sample of the limited render at the limit.
inline bool sampleAtLimit(std::int16_t s) {
  return s >= 16380 || s <= -16380;
}
// A value v that the limited render stores at the limit: the limited value
// itself, or the unlimited v of a sample the limiter would hold.
inline bool valueAtLimit(double v) {
  return std::abs(v) >= LimitedValue - 0.5;
}
// A value beyond what the formats hold at full scale.
inline bool valueAboveFullScale(double v) {
  return std::abs(v) > ValueFullScale;
}

// Whether any of Count samples stands at the limit.
inline bool anyAtLimit(const std::int16_t* s, std::size_t count) {
  std::size_t i = 0;
  std::int16_t low = 0, high = 0;
#if defined(__SSE2__)
  __m128i lows = _mm_setzero_si128(), highs = _mm_setzero_si128();
  for (; i + 8 <= count; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    lows = _mm_min_epi16(lows, x);
    highs = _mm_max_epi16(highs, x);
  }
  alignas(16) std::int16_t l[8], h[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), lows);
  _mm_store_si128(reinterpret_cast<__m128i*>(h), highs);
  low = *std::min_element(l, l + 8);
  high = *std::max_element(h, h + 8);
#endif
  for (; i < count; ++i) {
    low = std::min(low, s[i]);
    high = std::max(high, s[i]);
  }
  return sampleAtLimit(low) || sampleAtLimit(high);
}

// The largest |V[I]| of Count values (none of them a non-number).
inline double largestMagnitude(const double* v, std::size_t count) {
  std::size_t i = 0;
  double largest = 0.0;
#if defined(__SSE2__)
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
  for (; i + 4 <= count; i += 4) {
    a = _mm_max_pd(a, _mm_and_pd(_mm_loadu_pd(v + i), magnitude));
    b = _mm_max_pd(b, _mm_and_pd(_mm_loadu_pd(v + i + 2), magnitude));
  }
  alignas(16) double m[2];
  _mm_store_pd(m, _mm_max_pd(a, b));
  largest = std::max(m[0], m[1]);
#endif
  for (; i < count; ++i)
    largest = std::max(largest, std::abs(v[i]));
  return largest;
}

struct ClipCount {
  std::array<std::int64_t, 2> samples{}; // left, right
  double peak = 0.0;                     // the largest |v| looked at

  std::int64_t total() const { return samples[0] + samples[1]; }

  // Count stereo frames of the limited 16-bit render.
  void addLimited(const std::int16_t* frames, std::size_t count) {
    if (!anyAtLimit(frames, 2 * count))
      return;
    for (std::size_t i = 0; i < count; ++i) {
      samples[0] += sampleAtLimit(frames[2 * i]);
      samples[1] += sampleAtLimit(frames[2 * i + 1]);
    }
  }
  // The same for values v of the limited render (or unlimited ones, asking
  // which the limited render would hold).
  void addLimited(const double* v, std::size_t count) {
    if (!valueAtLimit(largestMagnitude(v, 2 * count)))
      return;
    for (std::size_t i = 0; i < count; ++i) {
      samples[0] += valueAtLimit(v[2 * i]);
      samples[1] += valueAtLimit(v[2 * i + 1]);
    }
  }
  // Count frames of values v times Gain: those beyond full scale, and the
  // peak.
  void addAboveFullScale(const double* v, std::size_t count, double gain) {
    // Rounding a product keeps the order of magnitudes: the largest product
    // is the product of the largest.
    const double largest = largestMagnitude(v, 2 * count) * std::abs(gain);
    peak = std::max(peak, largest);
    if (!valueAboveFullScale(largest))
      return;
    for (std::size_t i = 0; i < count; ++i) {
      samples[0] += valueAboveFullScale(v[2 * i] * gain);
      samples[1] += valueAboveFullScale(v[2 * i + 1] * gain);
    }
  }
  // The largest |v| of Count values.
  void addPeak(const double* v, std::size_t count) {
    peak = std::max(peak, largestMagnitude(v, count));
  }
};

} // namespace quellora
