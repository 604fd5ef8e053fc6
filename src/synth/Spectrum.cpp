// SPDX-License-Identifier: GPL-3.0-or-later
#include "synth/Spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>

namespace quellora {

namespace {

// FFTW's planner is not reentrant (its execution is): plans are made and
// destroyed under one lock for the whole process.
std::mutex& plannerLock() {
  static std::mutex lock;
  return lock;
}

bool isPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

} // namespace

Spectrum::Spectrum(int size) : m_size(size), m_window(static_cast<std::size_t>(size)) {
  if (!isPowerOfTwo(size) || size < 16 || size > 65536)
    throw std::invalid_argument("spectrum size must be a power of two from 16 to 65536");
  // The periodic Hann window, which overlapped by 75 % sums to a constant.
  for (int i = 0; i < size; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / size);
    m_window[static_cast<std::size_t>(i)] = static_cast<float>(w);
    m_windowSum += w;
    m_windowPowerSum += w * w;
  }
  std::lock_guard guard(plannerLock());
  m_in = fftwf_alloc_real(static_cast<std::size_t>(size));
  auto* out = fftwf_alloc_complex(static_cast<std::size_t>(bins()));
  m_out = out;
  m_plan = fftwf_plan_dft_r2c_1d(size, m_in, out, FFTW_ESTIMATE);
  if (!m_in || !out || !m_plan)
    throw std::runtime_error("cannot plan the spectrum transform");
}

Spectrum::~Spectrum() {
  std::lock_guard guard(plannerLock());
  if (m_plan)
    fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
  fftwf_free(static_cast<fftwf_complex*>(m_out));
  fftwf_free(m_in);
}

void Spectrum::power(const float* frame, float* power) {
  for (int i = 0; i < m_size; ++i)
    m_in[i] = frame[i] * m_window[static_cast<std::size_t>(i)];
  fftwf_execute(static_cast<fftwf_plan>(m_plan));
  const auto* out = static_cast<const fftwf_complex*>(m_out);
  for (int k = 0; k < bins(); ++k)
    power[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
}

} // namespace quellora
