#include "synth/dpSpectrum.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace quellora {

namespace {

// FFTW's planner is not reentrant (its execution is): plans are made and
// destroyed under one lock for the whole process.
std::mutex& PlannerLock() {
  static std::mutex Lock;
  return Lock;
}

bool IsPowerOfTwo(int N) {
  return N > 0 && (N & (N - 1)) == 0;
}

} // namespace

TdSpectrum::TdSpectrum(int Size) : FSize(Size), FWindow(static_cast<std::size_t>(Size)) {
  if (!IsPowerOfTwo(Size) || Size < 16 || Size > 65536)
    throw std::invalid_argument("spectrum size must be a power of two from 16 to 65536");
  // The periodic Hann window, which overlapped by 75 % sums to a constant.
  for (int I = 0; I < Size; ++I) {
    const double W = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * I / Size);
    FWindow[static_cast<std::size_t>(I)] = static_cast<float>(W);
    FWindowSum += W;
    FWindowPowerSum += W * W;
  }
  std::lock_guard Guard(PlannerLock());
  FIn = fftwf_alloc_real(static_cast<std::size_t>(Size));
  auto* Out = fftwf_alloc_complex(static_cast<std::size_t>(Bins()));
  FOut = Out;
  FPlan = fftwf_plan_dft_r2c_1d(Size, FIn, Out, FFTW_ESTIMATE);
  if (!FIn || !Out || !FPlan)
    throw std::runtime_error("cannot plan the spectrum transform");
}

TdSpectrum::~TdSpectrum() {
  std::lock_guard Guard(PlannerLock());
  if (FPlan)
    fftwf_destroy_plan(static_cast<fftwf_plan>(FPlan));
  fftwf_free(static_cast<fftwf_complex*>(FOut));
  fftwf_free(FIn);
}

void TdSpectrum::Power(const float* Frame, float* Power) {
  for (int I = 0; I < FSize; ++I)
    FIn[I] = Frame[I] * FWindow[static_cast<std::size_t>(I)];
  fftwf_execute(static_cast<fftwf_plan>(FPlan));
  const auto* Out = static_cast<const fftwf_complex*>(FOut);
  for (int K = 0; K < Bins(); ++K)
    Power[K] = Out[K][0] * Out[K][0] + Out[K][1] * Out[K][1];
}

} // namespace quellora
