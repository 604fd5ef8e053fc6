// SPDX-License-Identifier: MIT
// The lane loops in AVX2 registers. Only this file is compiled for AVX2
// (never for FMA, which would fuse the multiply-adds); it runs only where
// the processor reports AVX2.
#include <immintrin.h>

#include "synth/LaneKernels.h"

namespace quellora::lanes {

namespace {

struct Avx2Lanes {
  static constexpr int Width = 4;
  // Measured faster with the generators in the loop.
  static constexpr bool GeneratesInLoop = true;
  __m256d v;
  static Avx2Lanes load(const double* p) { return {_mm256_loadu_pd(p)}; }
  static Avx2Lanes splat(double x) { return {_mm256_set1_pd(x)}; }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
  void roundedInts(std::int32_t* r) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm256_cvtpd_epi32(v));
  }
  friend Avx2Lanes operator+(Avx2Lanes a, Avx2Lanes b) { return {_mm256_add_pd(a.v, b.v)}; }
  friend Avx2Lanes operator-(Avx2Lanes a, Avx2Lanes b) { return {_mm256_sub_pd(a.v, b.v)}; }
  friend Avx2Lanes operator*(Avx2Lanes a, Avx2Lanes b) { return {_mm256_mul_pd(a.v, b.v)}; }
  friend Avx2Lanes min(Avx2Lanes a, Avx2Lanes b) { return {_mm256_min_pd(a.v, b.v)}; }
  friend Avx2Lanes max(Avx2Lanes a, Avx2Lanes b) { return {_mm256_max_pd(a.v, b.v)}; }
};

} // namespace

void runPairAvx2(LaneSection& a, LaneSection& b, double* x, int count, int lanes) {
  runPair<Avx2Lanes>(a, b, x, count, lanes);
}

void runSingleAvx2(LaneSection& a, double* x, int count, int lanes) {
  runSingle<Avx2Lanes>(a, x, count, lanes);
}

void runPlainAvx2(LaneSection* sections, int n, PlainLanes& io, LaneStore store, int count,
                  int lanes, double* scratch) {
  runPlain<Avx2Lanes>(sections, n, io, store, count, lanes, scratch);
}

} // namespace quellora::lanes
