// SPDX-License-Identifier: MIT
#pragma once
// One second-order filter section as the document holds it: its type, the
// three curves its parameters follow over time, its name and colour, and
// the step and rate its render works at. The same class is the document's
// amplitude filter (type Amplitude: curve 0 is the amplitude in dB). What a
// render moves (the block plan and each channel's section state) lives in
// FilterPlan.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "synth/CoefMakers.h"

namespace quellora {

class Curve;

// Where time T falls for a section of Step seconds at sampleRate: the
// start of its block (T / Step truncated toward zero, times Step; a time that
// is not a number counts as 0 s) and the index of T's sample inside it
// (rounded half to even, within +-2^30).
struct BlockPosition {
  double start;
  int counter;
};
BlockPosition blockPositionOf(double t, double step, float sampleRate);

// Samples per block of Step seconds at sampleRate, rounded half to even and
// held within 0..2^20.
int blockLenOf(double step, float sampleRate);

// The maker of Type (FilterTypes) for the parameter values P (frequency Hz,
// bandwidth %, gain dB; amplitude: P[0] in dB) at sampleRate. The
// amplitude writes Dest.b0 only and leaves the rest as it was.
void calcFilterCoefs(FilterType type, float sampleRate, const FilterParams& p, CoefSet& dest);

// One sample through a section in transposed direct form II with
// coefficients C and state Z1, Z2.
inline double biquadStep(const CoefSet& c, double x, double& z1, double& z2) {
  const double y = c.b0 * x + z1;
  z1 = c.b1 * x - c.a1 * y + z2;
  z2 = c.b2 * x - c.a2 * y;
  return y;
}

class Filter {
public:
  // A filter of type None named "default" that owns three new empty curves
  // (0 frequency in Hz, 1 bandwidth in percent, 2 gain in dB).
  Filter();
  virtual ~Filter();

  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;

  // Curve 0..2; throws std::out_of_range naming the index.
  Curve& curve(int index);
  const Curve& curve(int index) const;
  // The curve behind index 0..2, which renders read through plans of their
  // own; nullptr when absent.
  Curve* sharedCurve(int index) const { return m_curves.at(static_cast<std::size_t>(index)).get(); }

  const std::string& name() const { return m_name; }
  void setName(const std::string& name) { m_name = name; }
  // Red in the low byte, then green, then blue; negative: a system colour.
  std::int32_t color() const { return m_color; }
  void setColor(std::int32_t color) { m_color = color; }

  FilterType type() const { return m_filterType; }
  // Also sets paramCount. Throws std::out_of_range for a value without an
  // entry in FilterTypes.
  void setFilterType(FilterType type);
  int paramCount() const { return m_paramCount; }

  float sampleRate() const { return m_sampleRate; }
  void setSampleRate(float sampleRate);
  double step() const { return m_step; }
  void setStep(double step);
  int blockLen() const { return m_blockLen; }

  // calcFilterCoefs for this filter's type and rate.
  void calcCoefs(const FilterParams& p, CoefSet& dest) const;

private:
  double m_step = 0.01;
  float m_sampleRate = 44100.0f;
  int m_blockLen = 0;
  FilterType m_filterType = FilterType::None;
  int m_paramCount = 0;
  std::string m_name = "default";
  std::int32_t m_color = 0;
  std::array<std::unique_ptr<Curve>, 3> m_curves;
};

} // namespace quellora
