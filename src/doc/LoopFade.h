// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cross-fade that closes a loop: a render of N + Cn frames whose first
// Cn frames are blended with the Cn frames that follow frame N - 1, so that
// the file's last frame runs on into its first without a seam.

#include <cmath>
#include <cstdint>
#include <numbers>

namespace quellora {

// Weight of the loop's start at fade frame I of Frames: sin(pi/2 * (I +
// 0.5) / Frames); the frames after the end take cos of the same angle.
inline double loopFadeAngle(std::int64_t i, std::int64_t frames) {
  return std::numbers::pi / 2.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(frames);
}

// Head[i] = Head[i] * sin(a_i) + Tail[i] * cos(a_i) for the stereo frames
// First..First+Count-1 of a fade of Frames frames; Head and Tail point at
// frame First's values (left first).
inline void crossFadeLoop(double* head, const double* tail, std::int64_t first, std::int64_t count,
                          std::int64_t frames) {
  for (std::int64_t i = 0; i < count; ++i) {
    const double a = loopFadeAngle(first + i, frames);
    const double in = std::sin(a);
    const double out = std::cos(a);
    head[2 * i] = head[2 * i] * in + tail[2 * i] * out;
    head[2 * i + 1] = head[2 * i + 1] * in + tail[2 * i + 1] * out;
  }
}

} // namespace quellora
