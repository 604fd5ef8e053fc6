/*
 * Turns a filter type and three parameter values into the five numbers of a biquad section, and
 * works out the gain of such a set at a given frequency. MakeCoefs picks the maker; the seven
 * filter shapes first pass frequency and bandwidth through ShapeTerms, so the limits on both sit
 * in one place. Each shape then divides its terms by its own leading denominator term A0, which is
 * why a set holds no a0. The functions share no state.
 */
#include "synth/dpCoefMakers.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quellora {

namespace {

// What every shape but None and the amplitude derives from its frequency and
// bandwidth: sine and cosine of the normalised frequency and powers of the
// bandwidth divisor.
struct TShapeTerms {
  double S;
  double C;
  // The two shelves divide by the square, the other five shapes by the cube.
  double D2;
  double D3;
};

TShapeTerms ShapeTerms(const TFilterParams& P, float SampleRate) {
  // Negative and non-numeric frequencies are 0 Hz. Above half the sample
  // rate sin w turns negative and the section would be unstable, so the
  // frequency is held at half the sample rate.
  double F = P[0] >= 0.0 ? P[0] : 0.0;
  const double Nyquist = SampleRate / 2.0;
  if (F > Nyquist)
    F = Nyquist;
  const double W = 2.0 * std::numbers::pi * F / SampleRate;
  // A bandwidth of 100 % or more (or a non-number) leaves d tiny but
  // positive; the formulas take it as it stands.
  double D = 1.0 - P[1] / 100.0;
  // The negated test also catches NaN, which D <= 0.0 would let through. The cube of 1e-20 is
  // 1e-60, well within a double's range, so alpha becomes huge but stays finite.
  if (!(D > 0.0))
    D = 1e-20;
  return {std::sin(W), std::cos(W), D * D, D * D * D};
}

} // namespace

int FilterParamCount(TdFilterType Type) {
  if (Type == ft_None)
    return 0;
  // Relies on the enum order: a new type's number decides its count.
  return Type <= ft_Notch ? 2 : 3;
}

double TCoefSet::operator[](int Index) const {
  switch (Index) {
  case 0:
    return b0;
  case 1:
    return b1;
  case 2:
    return b2;
  case 3:
    return a1;
  case 4:
    return a2;
  default:
    throw std::out_of_range("Coefficient index " + std::to_string(Index) + " is out of range");
  }
}

double DecibelGain(double Decibels) {
  return std::pow(10.0, Decibels / 10.0);
}

TCoefSet NoneCoefs() {
  return {1.0, 0.0, 0.0, 0.0, 0.0};
}

TCoefSet LowPassCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  // This is sin w / 2Q with Q = 1.5 d^3. For 11025 Hz at a rate of 44100 and bandwidth 0, sin w =
  // 1 and cos w = 0, so alpha = 1/3, A0 = 4/3, b0 = b2 = 0.375, b1 = 0.75 and a2 = 0.5.
  const double Alpha = T.S / (3.0 * T.D3);
  const double A0 = 1.0 + Alpha;
  TCoefSet R;
  R.b0 = (1.0 - T.C) / (2.0 * A0);
  R.b1 = (1.0 - T.C) / A0;
  R.b2 = R.b0;
  R.a1 = -2.0 * T.C / A0;
  R.a2 = (1.0 - Alpha) / A0;
  return R;
}

TCoefSet HighPassCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double Alpha = T.S / (3.0 * T.D3);
  const double A0 = 1.0 + Alpha;
  TCoefSet R;
  R.b0 = (1.0 + T.C) / (2.0 * A0);
  // The minus sign makes b0 + b1 + b2 zero, so a constant input is blocked.
  R.b1 = -(1.0 + T.C) / A0;
  R.b2 = R.b0;
  R.a1 = -2.0 * T.C / A0;
  R.a2 = (1.0 - Alpha) / A0;
  return R;
}

TCoefSet BandPassCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double Alpha = T.S / (64.0 * T.D3);
  const double A0 = 1.0 + Alpha;
  TCoefSet R;
  R.b0 = Alpha / A0;
  R.b1 = 0.0;
  R.b2 = -R.b0;
  R.a1 = -2.0 * T.C / A0;
  R.a2 = (1.0 - Alpha) / A0;
  return R;
}

TCoefSet NotchCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double Alpha = T.S / (16.0 * T.D3);
  const double A0 = 1.0 + Alpha;
  TCoefSet R;
  R.b0 = 1.0 / A0;
  // Puts the zeros on the unit circle at w itself, which cancels that frequency.
  R.b1 = -2.0 * T.C / A0;
  R.b2 = R.b0;
  R.a1 = R.b1;
  R.a2 = (1.0 - Alpha) / A0;
  return R;
}

TCoefSet PeakCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double A = DecibelGain(P[2]);
  const double Alpha = T.S / (32.0 * T.D3);
  // Alpha is divided by A here but multiplied by it in the numerator. At 0 dB A is 1, both sides
  // match and the signal passes unchanged.
  const double A0 = 1.0 + Alpha / A;
  TCoefSet R;
  R.b0 = (1.0 + Alpha * A) / A0;
  R.b1 = -2.0 * T.C / A0;
  R.b2 = (1.0 - Alpha * A) / A0;
  R.a1 = R.b1;
  R.a2 = (1.0 - Alpha / A) / A0;
  return R;
}

TCoefSet LowShelfCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double A = DecibelGain(P[2]);
  const double C = T.C;
  const double Beta = T.S * std::sqrt(A) / T.D2;
  const double A0 = (A + 1.0) + (A - 1.0) * C + Beta;
  TCoefSet R;
  R.b0 = A * ((A + 1.0) - (A - 1.0) * C + Beta) / A0;
  R.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * C) / A0;
  R.b2 = A * ((A + 1.0) - (A - 1.0) * C - Beta) / A0;
  R.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * C) / A0;
  R.a2 = ((A + 1.0) + (A - 1.0) * C - Beta) / A0;
  return R;
}

TCoefSet HighShelfCoefs(const TFilterParams& P, float SampleRate) {
  const TShapeTerms T = ShapeTerms(P, SampleRate);
  const double A = DecibelGain(P[2]);
  const double C = T.C;
  const double Beta = T.S * std::sqrt(A) / T.D2;
  // The low shelf mirrored: cos w changes sign throughout, and so do b1 and a1 as a whole.
  const double A0 = (A + 1.0) - (A - 1.0) * C + Beta;
  TCoefSet R;
  R.b0 = A * ((A + 1.0) + (A - 1.0) * C + Beta) / A0;
  R.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * C) / A0;
  R.b2 = A * ((A + 1.0) + (A - 1.0) * C - Beta) / A0;
  R.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * C) / A0;
  R.a2 = ((A + 1.0) - (A - 1.0) * C - Beta) / A0;
  return R;
}

TCoefSet MakeCoefs(TdFilterType Type, const TFilterParams& P, float SampleRate) {
  switch (Type) {
  case ft_LowPass:
    return LowPassCoefs(P, SampleRate);
  case ft_HighPass:
    return HighPassCoefs(P, SampleRate);
  case ft_BandPass:
    return BandPassCoefs(P, SampleRate);
  case ft_Notch:
    return NotchCoefs(P, SampleRate);
  case ft_Peak:
    return PeakCoefs(P, SampleRate);
  case ft_LowShelf:
    return LowShelfCoefs(P, SampleRate);
  case ft_HighShelf:
    return HighShelfCoefs(P, SampleRate);
  case ft_Amplitude:
    return {DecibelGain(P[0]), 0.0, 0.0, 0.0, 0.0};
  case ft_None:
  // Values outside the enum pass the signal through instead of raising an error.
  default:
    return NoneCoefs();
  }
}

double MagnitudeResponse(const TCoefSet& C, double Frequency, float SampleRate) {
  // The angle is w/2: both squared magnitudes are polynomials in sin^2(w/2), the denominator's
  // with 1 in place of b0.
  const double Sn = std::sin(std::numbers::pi * Frequency / SampleRate);
  const double Phi = Sn * Sn;
  const double Phi2 = Phi * Phi;
  const double b0 = C.b0, b1 = C.b1, b2 = C.b2, a1 = C.a1, a2 = C.a2;
  const double SumB = b0 + b1 + b2;
  const double SumA = 1.0 + a1 + a2;
  const double N =
      SumB * SumB - 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2) * Phi + 16.0 * b0 * b2 * Phi2;
  const double D = SumA * SumA - 4.0 * (a1 + 4.0 * a2 + a1 * a2) * Phi + 16.0 * a2 * Phi2;
  // Keeps log10 from zero, negative or NaN arguments, such as N at the bottom of a notch. The 0
  // returned then equals the result for unity gain.
  if (D > 0.0 && N > 0.0)
    return std::log10(N) - std::log10(D);
  return 0.0;
}

} // namespace quellora
