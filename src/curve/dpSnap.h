#pragma once
// Time quantum of node editing, curve drawing and playback start.

#include <cmath>

namespace quellora {

constexpr double SnapStep = 0.05; // seconds

// T rounded to the nearest multiple of SnapStep, halves away from zero.
inline double SnapTime(double T) {
  const double Q = T / SnapStep;
  return std::trunc(T >= 0.0 ? Q + 0.5 : Q - 0.5) * SnapStep;
}

} // namespace quellora
