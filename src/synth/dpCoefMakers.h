#pragma once
// Biquad coefficients as values: one maker per filter type, each a pure
// function of the parameter values and the sample rate, and the magnitude
// response of a coefficient set. The filter section, the renderer and the
// response picture all compute their coefficients here.

#include <array>
#include <cstdint>

namespace quellora {

// Stored in one byte; the values are those of document files and the Type menu.
enum TdFilterType : std::uint8_t {
  ft_None = 0,
  ft_LowPass = 1,
  ft_HighPass = 2,
  ft_BandPass = 3,
  ft_Notch = 4,
  ft_Peak = 5,
  ft_LowShelf = 6,
  ft_HighShelf = 7,
  ft_Amplitude = 8,
};

// Number of curves a type reads: 0 for None, 2 for types 1..4, 3 above.
int FilterParamCount(TdFilterType Type);

// Biquad coefficients with a0 normalised to 1. For the amplitude filter only
// b0 is meaningful: the linear gain.
struct TCoefSet {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;

  static constexpr int Size = 5;
  // Element Index in the order b0, b1, b2, a1, a2; throws std::out_of_range.
  double operator[](int Index) const;
  bool operator==(const TCoefSet&) const = default;

  // One interpolation step: every element moves by its increment.
  TCoefSet& operator+=(const TCoefSet& Delta) {
    b0 += Delta.b0;
    b1 += Delta.b1;
    b2 += Delta.b2;
    a1 += Delta.a1;
    a2 += Delta.a2;
    return *this;
  }
};

// Per-sample increment from Current to Target over Len samples.
inline TCoefSet DeltaCoefs(const TCoefSet& Current, const TCoefSet& Target, int Len) {
  return {(Target.b0 - Current.b0) / Len, (Target.b1 - Current.b1) / Len,
          (Target.b2 - Current.b2) / Len, (Target.a1 - Current.a1) / Len,
          (Target.a2 - Current.a2) / Len};
}

// Current + Counter * Delta, element by element: the set Counter samples
// into a block.
inline TCoefSet InterpolateCoefs(const TCoefSet& Current, const TCoefSet& Delta, int Counter) {
  return {Counter * Delta.b0 + Current.b0, Counter * Delta.b1 + Current.b1,
          Counter * Delta.b2 + Current.b2, Counter * Delta.a1 + Current.a1,
          Counter * Delta.a2 + Current.a2};
}

// The parameter values a section reads: frequency in Hz, bandwidth in
// percent, gain in dB (the amplitude filter: the amplitude in dB first).
using TFilterParams = std::array<double, 3>;

// The makers. Frequencies below 0 Hz (or not a number) count as 0 Hz and
// those above half the sample rate as half the rate; a bandwidth of 100 % or
// more gives the tiny divisor 1e-20; shelves and the peak take a tenth of
// the gain in dB as the exponent of their gain factor.
TCoefSet NoneCoefs();
TCoefSet LowPassCoefs(const TFilterParams& P, float SampleRate);
TCoefSet HighPassCoefs(const TFilterParams& P, float SampleRate);
TCoefSet BandPassCoefs(const TFilterParams& P, float SampleRate);
TCoefSet NotchCoefs(const TFilterParams& P, float SampleRate);
TCoefSet PeakCoefs(const TFilterParams& P, float SampleRate);
TCoefSet LowShelfCoefs(const TFilterParams& P, float SampleRate);
TCoefSet HighShelfCoefs(const TFilterParams& P, float SampleRate);

// The linear gain of Decibels: 10^(Decibels / 10).
double DecibelGain(double Decibels);

// The maker of a filter type 0..7; ft_Amplitude gives {gain of P[0], 0, 0,
// 0, 0}.
TCoefSet MakeCoefs(TdFilterType Type, const TFilterParams& P, float SampleRate);

// log10 of the squared magnitude of C at Frequency Hz (a tenth of the gain
// in dB); 0 where the numerator or the denominator is not positive.
double MagnitudeResponse(const TCoefSet& C, double Frequency, float SampleRate);

} // namespace quellora
