// SPDX-License-Identifier: MIT
#pragma once
// The loop offset of a repeating curve: the sum Offset + Period + Period + ...
// taken one rounded addition at a time, as a sweep through the periods makes
// it, but reached in a number of steps that grows with the number of binary
// orders of magnitude it passes instead of with the number of periods.

#include <algorithm>
#include <cmath>
#include <limits>

namespace quellora {

// Adds Period (positive, finite) to Offset (non-negative, finite), one
// rounded addition at a time, while Before(Offset) holds; Before must hold
// for smaller offsets whenever it holds for larger ones. Returns false, with
// Offset at the last sum, when an addition no longer changes the offset (the
// period is below its resolution) before Before fails.
//
// Within one binade every sum lies on the grid of that binade, and adding
// Period to a grid point rounds to the same step whatever the point (a tie
// alternates at most once, to the even neighbour, and stays), so once two
// successive steps are equal, the sums up to near the binade's end are
// Offset + j * Step, each exact and each computed at once, and Before is
// searched along them.
template <class Before> bool addPeriodsWhile(double& offset, double period, Before before) {
  // Binades from the smallest denormal to the largest double, a handful of
  // single additions at each boundary: far below this.
  constexpr int maxRounds = 1 << 16;
  const auto ceiling = [](double x) {
    int exponent = 0;
    std::frexp(x, &exponent);
    return std::ldexp(1.0, exponent); // the end of X's binade
  };
  for (int round = 0; round < maxRounds; ++round) {
    if (!before(offset))
      return true;
    const double x1 = offset + period;
    if (x1 == offset)
      return false;
    const double x2 = x1 + period;
    const double end = ceiling(x1);
    const double step = x2 - x1;
    if (offset == 0.0 || ceiling(offset) != end || ceiling(x2) != end || x1 - offset != step) {
      offset = x1;
      continue;
    }
    // Sums Offset + j * Step for j up to Last stay clear of the binade's end
    // by more than a period and two grid steps.
    const double grid = std::nextafter(x1, std::numeric_limits<double>::infinity()) - x1;
    const double last = std::floor((end - x1 - period - 2.0 * grid) / step) - 1.0;
    if (!(last >= 2.0)) {
      offset = x1;
      continue;
    }
    // J * Step is a whole number of grid steps below the binade's end, so
    // both the product and the sum are exact.
    const auto sum = [&](double j) { return x1 + j * step; };
    // Gallop from X1 (J = 0), so that a few periods cost a few tests, then
    // bisect between the last J where Before holds and the first where it
    // fails.
    double lo = -1.0;
    double hi = 0.0;
    while (hi < last && before(sum(hi))) {
      lo = hi;
      hi = std::min(last, 2.0 * hi + 1.0);
    }
    if (hi == last && before(sum(last))) {
      offset = sum(last);
      continue;
    }
    while (hi - lo > 1.0) {
      const double mid = std::floor((lo + hi) / 2.0);
      (before(sum(mid)) ? lo : hi) = mid;
    }
    offset = sum(hi);
    return true;
  }
  return false;
}

} // namespace quellora
