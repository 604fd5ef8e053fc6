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
  __m256d v;
  static Avx2Lanes load(const double* p) { return {_mm256_loadu_pd(p)}; }
  void store(double* p) const { _mm256_storeu_pd(p, v); }
  friend Avx2Lanes operator+(Avx2Lanes a, Avx2Lanes b) { return {_mm256_add_pd(a.v, b.v)}; }
  friend Avx2Lanes operator-(Avx2Lanes a, Avx2Lanes b) { return {_mm256_sub_pd(a.v, b.v)}; }
  friend Avx2Lanes operator*(Avx2Lanes a, Avx2Lanes b) { return {_mm256_mul_pd(a.v, b.v)}; }
};

} // namespace

void runPairAvx2(LaneSection& a, LaneSection& b, double* x, int count, int lanes) {
  runPair<Avx2Lanes>(a, b, x, count, lanes);
}

void runSingleAvx2(LaneSection& a, double* x, int count, int lanes) {
  runSingle<Avx2Lanes>(a, x, count, lanes);
}

} // namespace quellora::lanes
