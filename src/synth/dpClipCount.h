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

// Whether any of Count samples stands at the limit.
inline bool AnyAtLimit(const std::int16_t* S, std::size_t Count) {
  std::size_t I = 0;
  std::int16_t Low = 0, High = 0;
#if defined(__SSE2__)
  __m128i Lows = _mm_setzero_si128(), Highs = _mm_setzero_si128();
  for (; I + 8 <= Count; I += 8) {
    const __m128i X = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    Lows = _mm_min_epi16(Lows, X);
    Highs = _mm_max_epi16(Highs, X);
  }
  alignas(16) std::int16_t L[8], H[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(L), Lows);
  _mm_store_si128(reinterpret_cast<__m128i*>(H), Highs);
  Low = *std::min_element(L, L + 8);
  High = *std::max_element(H, H + 8);
#endif
  for (; I < Count; ++I) {
    Low = std::min(Low, S[I]);
    High = std::max(High, S[I]);
  }
  return SampleAtLimit(Low) || SampleAtLimit(High);
}

// The largest |V[I]| of Count values (none of them a non-number).
inline double LargestMagnitude(const double* V, std::size_t Count) {
  std::size_t I = 0;
  double Largest = 0.0;
#if defined(__SSE2__)
  const __m128d Magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  __m128d A = _mm_setzero_pd(), B = _mm_setzero_pd();
  for (; I + 4 <= Count; I += 4) {
    A = _mm_max_pd(A, _mm_and_pd(_mm_loadu_pd(V + I), Magnitude));
    B = _mm_max_pd(B, _mm_and_pd(_mm_loadu_pd(V + I + 2), Magnitude));
  }
  alignas(16) double M[2];
  _mm_store_pd(M, _mm_max_pd(A, B));
  Largest = std::max(M[0], M[1]);
#endif
  for (; I < Count; ++I)
    Largest = std::max(Largest, std::abs(V[I]));
  return Largest;
}

struct TdClipCount {
  std::array<std::int64_t, 2> Samples{}; // left, right
  double Peak = 0.0;                     // the largest |v| looked at

  std::int64_t Total() const { return Samples[0] + Samples[1]; }

  // Count stereo frames of the limited 16-bit render.
  void AddLimited(const std::int16_t* Frames, std::size_t Count) {
    if (!AnyAtLimit(Frames, 2 * Count))
      return;
    for (std::size_t I = 0; I < Count; ++I) {
      Samples[0] += SampleAtLimit(Frames[2 * I]);
      Samples[1] += SampleAtLimit(Frames[2 * I + 1]);
    }
  }
  // The same for values v of the limited render (or unlimited ones, asking
  // which the limited render would hold).
  void AddLimited(const double* V, std::size_t Count) {
    if (!ValueAtLimit(LargestMagnitude(V, 2 * Count)))
      return;
    for (std::size_t I = 0; I < Count; ++I) {
      Samples[0] += ValueAtLimit(V[2 * I]);
      Samples[1] += ValueAtLimit(V[2 * I + 1]);
    }
  }
  // Count frames of values v times Gain: those beyond full scale, and the
  // peak.
  void AddAboveFullScale(const double* V, std::size_t Count, double Gain) {
    // Rounding a product keeps the order of magnitudes: the largest product
    // is the product of the largest.
    const double Largest = LargestMagnitude(V, 2 * Count) * std::abs(Gain);
    Peak = std::max(Peak, Largest);
    if (!ValueAboveFullScale(Largest))
      return;
    for (std::size_t I = 0; I < Count; ++I) {
      Samples[0] += ValueAboveFullScale(V[2 * I] * Gain);
      Samples[1] += ValueAboveFullScale(V[2 * I + 1] * Gain);
    }
  }
  // The largest |v| of Count values.
  void AddPeak(const double* V, std::size_t Count) {
    Peak = std::max(Peak, LargestMagnitude(V, Count));
  }
};

} // namespace quellora
