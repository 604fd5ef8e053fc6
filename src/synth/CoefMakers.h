#pragma once
// Biquad coefficients as values: one maker per filter type, each a pure
// function of the parameter values and the sample rate, and the magnitude
// response of a coefficient set. The filter section, the renderer and the
// response picture all compute their coefficients here.

#include <array>
#include <cstdint>

namespace quellora {

// Stored in one byte; the values are those of document files and the Type menu.
enum FilterType : std::uint8_t {
  None = 0,
  LowPass = 1,
  HighPass = 2,
  BandPass = 3,
  Notch = 4,
  Peak = 5,
  LowShelf = 6,
  HighShelf = 7,
  Amplitude = 8,
};

// Number of curves a type reads: 0 for None, 2 for types 1..4, 3 above.
int filterParamCount(FilterType type);

// Biquad coefficients with a0 normalised to 1. For the amplitude filter only
// b0 is meaningful: the linear gain.
struct CoefSet {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  static constexpr int Size = 5;
  // Element Index in the order b0, b1, b2, a1, a2; throws std::out_of_range.
  double operator[](int index) const;
  bool operator==(const CoefSet&) const = default;

  // One interpolation step: every element moves by its increment.
  CoefSet& operator+=(const CoefSet& delta) {
    b0 += delta.b0;
    b1 += delta.b1;
    b2 += delta.b2;
    a1 += delta.a1;
    a2 += delta.a2;
    return *this;
  }
};

// Per-sample increment from Current to Target over Len samples.
inline CoefSet deltaCoefs(const CoefSet& current, const CoefSet& target, int len) {
  return {(target.b0 - current.b0) / len, (target.b1 - current.b1) / len,
          (target.b2 - current.b2) / len, (target.a1 - current.a1) / len,
          (target.a2 - current.a2) / len};
}

// Current + Counter * Delta, element by element: the set Counter samples
// into a block.
inline CoefSet interpolateCoefs(const CoefSet& current, const CoefSet& delta, int counter) {
  return {counter * delta.b0 + current.b0, counter * delta.b1 + current.b1,
          counter * delta.b2 + current.b2, counter * delta.a1 + current.a1,
          counter * delta.a2 + current.a2};
}

// The parameter values a section reads: frequency in Hz, bandwidth in
// percent, gain in dB (the amplitude filter: the amplitude in dB first).
using FilterParams = std::array<double, 3>;

// The makers. Frequencies below 0 Hz (or not a number) count as 0 Hz and
// those above half the sample rate as half the rate; a bandwidth of 100 % or
// more gives the tiny divisor 1e-20; shelves and the peak take a tenth of
// the gain in dB as the exponent of their gain factor.
CoefSet noneCoefs();
CoefSet lowPassCoefs(const FilterParams& p, float sampleRate);
CoefSet highPassCoefs(const FilterParams& p, float sampleRate);
CoefSet bandPassCoefs(const FilterParams& p, float sampleRate);
CoefSet notchCoefs(const FilterParams& p, float sampleRate);
CoefSet peakCoefs(const FilterParams& p, float sampleRate);
CoefSet lowShelfCoefs(const FilterParams& p, float sampleRate);
CoefSet highShelfCoefs(const FilterParams& p, float sampleRate);

// The linear gain of Decibels: 10^(Decibels / 10).
double decibelGain(double decibels);

// The maker of a filter type 0..7; Amplitude gives {gain of P[0], 0, 0,
// 0, 0}.
CoefSet makeCoefs(FilterType type, const FilterParams& p, float sampleRate);

// log10 of the squared magnitude of C at Frequency Hz (a tenth of the gain
// in dB); 0 where the numerator or the denominator is not positive.
double magnitudeResponse(const CoefSet& c, double frequency, float sampleRate);

} // namespace quellora
