// SPDX-License-Identifier: MIT
#include "synth/Filter.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/Rounding.h"

namespace quellora {

namespace {

constexpr double MaxBlockLen = 1048576.0;

[[noreturn]] void throwIndex(const char* what, int index) {
  throw std::out_of_range(std::string(what) + " index " + std::to_string(index) +
                          " is out of range");
}

// A sample count from X, rounded halves to even. naN gives 0, and values
// beyond 2^30 (no sensible step and rate come near) are clamped, so that the
// conversion is defined and a counter can count on from the result without
// overflow.
int roundedCount(double x) {
  constexpr double limit = 1073741824.0;
  if (std::isnan(x))
    return 0;
  const double r = roundHalfEven(x);
  if (r >= limit)
    return static_cast<int>(limit);
  if (r <= -limit)
    return -static_cast<int>(limit);
  return static_cast<int>(r);
}

} // namespace

BlockPosition blockPositionOf(double t, double step, float sampleRate) {
  double b = std::trunc(t / step) * step;
  // A time that is not a number has no block; it counts as 0 s, since the
  // curves cannot place it on a segment.
  if (std::isnan(b))
    b = 0.0;
  return {b, roundedCount((t - b) * sampleRate)};
}

int blockLenOf(double step, float sampleRate) {
  double x = sampleRate * step;
  if (!(x >= 0.0))
    x = 0.0;
  else if (x > MaxBlockLen)
    x = MaxBlockLen;
  return roundedCount(x);
}

void calcFilterCoefs(FilterType type, float sampleRate, const FilterParams& p, CoefSet& dest) {
  if (type == FilterType::Amplitude)
    dest.b0 = decibelGain(p[0]);
  else
    dest = makeCoefs(type, p, sampleRate);
}

Filter::Filter() {
  for (auto& curve : m_curves)
    curve = std::make_unique<Curve>();
  m_blockLen = blockLenOf(m_step, m_sampleRate);
}

Filter::~Filter() = default;

Curve& Filter::curve(int index) {
  if (index < 0 || index > 2 || m_curves[index] == nullptr)
    throwIndex("Curve", index);
  return *m_curves[index];
}

const Curve& Filter::curve(int index) const {
  if (index < 0 || index > 2 || m_curves[index] == nullptr)
    throwIndex("Curve", index);
  return *m_curves[index];
}

void Filter::setFilterType(FilterType type) {
  if (!isFilterType(type))
    throw std::out_of_range("Filter type " + std::to_string(static_cast<unsigned>(type)) +
                            " is out of range");
  m_filterType = type;
  m_paramCount = filterTypeInfo(type).paramCount;
}

void Filter::setSampleRate(float sampleRate) {
  m_sampleRate = sampleRate;
  m_blockLen = blockLenOf(m_step, m_sampleRate);
}

void Filter::setStep(double step) {
  m_step = step;
  m_blockLen = blockLenOf(m_step, m_sampleRate);
}

void Filter::calcCoefs(const FilterParams& p, CoefSet& dest) const {
  calcFilterCoefs(m_filterType, m_sampleRate, p, dest);
}

} // namespace quellora
