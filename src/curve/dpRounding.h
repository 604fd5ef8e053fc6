#pragma once
// The one rounding of reals to integers: halves go to the even integer.

#include <cmath>

// X rounded to the nearest integer, halves to even (0.5 -> 0, 1.5 -> 2,
// -2.5 -> -2). nearbyint follows the current rounding mode, which nothing in
// this program changes from round-to-nearest-even; it raises no inexact
// exception. NaN and infinities come back as they are.
inline double RoundHalfEven(double X) {
  return std::nearbyint(X);
}
