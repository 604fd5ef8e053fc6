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
inline double LoopFadeAngle(std::int64_t I, std::int64_t Frames) {
  return std::numbers::pi / 2.0 * (static_cast<double>(I) + 0.5) / static_cast<double>(Frames);
}

// Head[i] = Head[i] * sin(a_i) + Tail[i] * cos(a_i) for the stereo frames
// First..First+Count-1 of a fade of Frames frames; Head and Tail point at
// frame First's values (left first).
inline void CrossFadeLoop(double* Head, const double* Tail, std::int64_t First, std::int64_t Count,
                          std::int64_t Frames) {
  for (std::int64_t I = 0; I < Count; ++I) {
    const double A = LoopFadeAngle(First + I, Frames);
    const double In = std::sin(A);
    const double Out = std::cos(A);
    Head[2 * I] = Head[2 * I] * In + Tail[2 * I] * Out;
    Head[2 * I + 1] = Head[2 * I + 1] * In + Tail[2 * I + 1] * Out;
  }
}

} // namespace quellora
