// SPDX-License-Identifier: MIT
#pragma once
// Time quantum of node editing, curve drawing and playback start.

#include <cmath>

namespace quellora {

constexpr double SnapStep = 0.05; // seconds

// T rounded to the nearest multiple of SnapStep, halves away from zero.
inline double snapTime(double t) {
  const double q = t / SnapStep;
  return std::trunc(t >= 0.0 ? q + 0.5 : q - 0.5) * SnapStep;
}

} // namespace quellora
