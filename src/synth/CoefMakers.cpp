// SPDX-License-Identifier: MIT
#include "synth/CoefMakers.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace quellora {

namespace {

// What every shape but None and the amplitude derives from its frequency and
// bandwidth: sine and cosine of the normalised frequency and powers of the
// bandwidth divisor.
struct ShapeTerms {
  double s;
  double c;
  // The shelves divide by d2 and the other shapes by d3, so a wider bandwidth widens the shape: 50
  // % gives d = 0.5, d2 = 0.25, d3 = 0.125 and an alpha eight times that of 0 %.
  double d2;
  double d3;
};

ShapeTerms shapeTerms(const FilterParams& p, float sampleRate) {
  // Negative and non-numeric frequencies are 0 Hz. Above half the sample
  // rate sin w turns negative and the section would be unstable, so the
  // frequency is held at half the sample rate.
  double f = p[0] >= 0.0 ? p[0] : 0.0;
  const double nyquist = sampleRate / 2.0;
  // 30000 Hz at a rate of 44100 becomes 22050, so w is pi and c is -1.
  if (f > nyquist)
    f = nyquist;
  const double w = 2.0 * std::numbers::pi * f / sampleRate;
  // A bandwidth of 100 % or more (or a non-number) leaves d tiny but
  // positive; the formulas take it as it stands.
  double d = 1.0 - p[1] / 100.0;
  // The negated test also catches a non-number, which d <= 0.0 would let through. Even cubed,
  // 1e-20 stays above zero, so the makers' divisions never meet a zero d3, and at 0 Hz alpha is 0
  // rather than 0 / 0.
  if (!(d > 0.0))
    d = 1e-20;
  return {std::sin(w), std::cos(w), d * d, d * d * d};
}

} // namespace

double CoefSet::operator[](int index) const {
  switch (index) {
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
    // Negative indices end here too.
    throw std::out_of_range("Coefficient index " + std::to_string(index) + " is out of range");
  }
}

double decibelGain(double decibels) {
  return std::pow(10.0, decibels / 10.0);
}

// The parameters stay in the signature, though unused, so that the function fits CoefMaker and the
// type table can hold it.
CoefSet noneCoefs(const FilterParams&, float) {
  return {1.0, 0.0, 0.0, 0.0, 0.0};
}

CoefSet lowPassCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double alpha = t.s / (3.0 * t.d3);
  const double a0 = 1.0 + alpha;
  CoefSet r;
  // The three b add up to the same value as 1 + a1 + a2, which makes the gain at 0 Hz 1; b0 - b1 +
  // b2 is 0, so nothing passes at half the rate.
  r.b0 = (1.0 - t.c) / (2.0 * a0);
  r.b1 = (1.0 - t.c) / a0;
  r.b2 = r.b0;
  r.a1 = -2.0 * t.c / a0;
  r.a2 = (1.0 - alpha) / a0;
  return r;
}

CoefSet highPassCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double alpha = t.s / (3.0 * t.d3);
  const double a0 = 1.0 + alpha;
  CoefSet r;
  // The low pass with the sign of c turned in the numerator: the b now cancel at 0 Hz and the gain
  // is 1 at half the rate.
  r.b0 = (1.0 + t.c) / (2.0 * a0);
  r.b1 = -(1.0 + t.c) / a0;
  r.b2 = r.b0;
  r.a1 = -2.0 * t.c / a0;
  r.a2 = (1.0 - alpha) / a0;
  return r;
}

CoefSet bandPassCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double alpha = t.s / (64.0 * t.d3);
  const double a0 = 1.0 + alpha;
  CoefSet r;
  // At the centre frequency only the alpha terms remain above and below, so the gain there is 1 at
  // any bandwidth.
  r.b0 = alpha / a0;
  r.b1 = 0.0;
  r.b2 = -r.b0;
  r.a1 = -2.0 * t.c / a0;
  r.a2 = (1.0 - alpha) / a0;
  return r;
}

CoefSet notchCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double alpha = t.s / (16.0 * t.d3);
  const double a0 = 1.0 + alpha;
  CoefSet r;
  r.b0 = 1.0 / a0;
  r.b1 = -2.0 * t.c / a0;
  r.b2 = r.b0;
  // Numerator and denominator differ only by alpha, which leaves zero gain at the centre and 1 at
  // 0 Hz and half the rate.
  r.a1 = r.b1;
  r.a2 = (1.0 - alpha) / a0;
  return r;
}

CoefSet peakCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double a = decibelGain(p[2]);
  const double alpha = t.s / (32.0 * t.d3);
  // The gain at the centre is a * a: a gain value of 3 gives a of about 2 and a factor of about 4.
  // A negative value swaps the roles of alpha * a and alpha / a, so a cut exactly undoes the boost
  // of the same size.
  const double a0 = 1.0 + alpha / a;
  CoefSet r;
  r.b0 = (1.0 + alpha * a) / a0;
  r.b1 = -2.0 * t.c / a0;
  r.b2 = (1.0 - alpha * a) / a0;
  r.a1 = r.b1;
  r.a2 = (1.0 - alpha / a) / a0;
  return r;
}

CoefSet lowShelfCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double a = decibelGain(p[2]);
  const double c = t.c;
  // The gain is a * a at 0 Hz and 1 at half the rate; with a = 1 numerator and denominator are
  // equal and the signal passes unchanged.
  const double beta = t.s * std::sqrt(a) / t.d2;
  const double a0 = (a + 1.0) + (a - 1.0) * c + beta;
  CoefSet r;
  r.b0 = a * ((a + 1.0) - (a - 1.0) * c + beta) / a0;
  r.b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c) / a0;
  r.b2 = a * ((a + 1.0) - (a - 1.0) * c - beta) / a0;
  r.a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c) / a0;
  r.a2 = ((a + 1.0) + (a - 1.0) * c - beta) / a0;
  return r;
}

CoefSet highShelfCoefs(const FilterParams& p, float sampleRate) {
  const ShapeTerms t = shapeTerms(p, sampleRate);
  const double a = decibelGain(p[2]);
  const double c = t.c;
  const double beta = t.s * std::sqrt(a) / t.d2;
  // Mirrors the low shelf by turning the sign of c, so a * a is reached at half the rate and 1 at
  // 0 Hz.
  const double a0 = (a + 1.0) - (a - 1.0) * c + beta;
  CoefSet r;
  r.b0 = a * ((a + 1.0) + (a - 1.0) * c + beta) / a0;
  r.b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c) / a0;
  r.b2 = a * ((a + 1.0) + (a - 1.0) * c - beta) / a0;
  r.a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c) / a0;
  r.a2 = ((a + 1.0) - (a - 1.0) * c - beta) / a0;
  return r;
}

CoefSet amplitudeCoefs(const FilterParams& p, float) {
  return {decibelGain(p[0]), 0.0, 0.0, 0.0, 0.0};
}

double magnitudeResponse(const CoefSet& c, double frequency, float sampleRate) {
  const double sn = std::sin(std::numbers::pi * frequency / sampleRate);
  // The squared magnitude is a quadratic in sin²(w / 2), which keeps its precision at low
  // frequencies, where 1 - cos w would cancel.
  const double phi = sn * sn;
  const double phi2 = phi * phi;
  const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  const double sumB = b0 + b1 + b2;
  const double sumA = 1.0 + a1 + a2;
  const double n =
      sumB * sumB - 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2) * phi + 16.0 * b0 * b2 * phi2;
  const double d = sumA * sumA - 4.0 * (a1 + 4.0 * a2 + a1 * a2) * phi + 16.0 * a2 * phi2;
  // A non-number fails this test as well, so a sum over a chain stays finite. With b0 = 2 and the
  // rest 0, n is 4 and d is 1: the result is 0.602, or 6.02 dB.
  if (d > 0.0 && n > 0.0)
    return std::log10(n) - std::log10(d);
  return 0.0;
}

} // namespace quellora
