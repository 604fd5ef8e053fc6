// SPDX-License-Identifier: MIT
#pragma once
// The one rounding of reals to integers: halves go to the even integer.

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quellora {

// X rounded to the nearest integer, halves to even (0.5 -> 0, 1.5 -> 2,
// -2.5 -> -2). nearbyint follows the current rounding mode, which nothing in
// this program changes from round-to-nearest-even; it raises no inexact
// exception. naN and infinities come back as they are.
inline double roundHalfEven(double x) {
  return std::nearbyint(x);
}

// The same for an X well inside the int range, as one instruction where the
// processor has it (the per-sample loops call it).
inline int roundHalfEvenToInt(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int>(std::nearbyint(x));
#endif
}

} // namespace quellora
