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
template <class TBefore> bool AddPeriodsWhile(double& Offset, double Period, TBefore Before) {
  // Binades from the smallest denormal to the largest double, a handful of
  // single additions at each boundary: far below this.
  constexpr int MaxRounds = 1 << 16;
  const auto Ceiling = [](double X) {
    int Exponent = 0;
    std::frexp(X, &Exponent);
    return std::ldexp(1.0, Exponent); // the end of X's binade
  };
  for (int Round = 0; Round < MaxRounds; ++Round) {
    if (!Before(Offset))
      return true;
    const double X1 = Offset + Period;
    if (X1 == Offset)
      return false;
    const double X2 = X1 + Period;
    const double End = Ceiling(X1);
    const double Step = X2 - X1;
    if (Offset == 0.0 || Ceiling(Offset) != End || Ceiling(X2) != End || X1 - Offset != Step) {
      Offset = X1;
      continue;
    }
    // Sums Offset + j * Step for j up to Last stay clear of the binade's end
    // by more than a period and two grid steps.
    const double Grid = std::nextafter(X1, std::numeric_limits<double>::infinity()) - X1;
    const double Last = std::floor((End - X1 - Period - 2.0 * Grid) / Step) - 1.0;
    if (!(Last >= 2.0)) {
      Offset = X1;
      continue;
    }
    // J * Step is a whole number of grid steps below the binade's end, so
    // both the product and the sum are exact.
    const auto Sum = [&](double J) { return X1 + J * Step; };
    // Gallop from X1 (J = 0), so that a few periods cost a few tests, then
    // bisect between the last J where Before holds and the first where it
    // fails.
    double Lo = -1.0;
    double Hi = 0.0;
    while (Hi < Last && Before(Sum(Hi))) {
      Lo = Hi;
      Hi = std::min(Last, 2.0 * Hi + 1.0);
    }
    if (Hi == Last && Before(Sum(Last))) {
      Offset = Sum(Last);
      continue;
    }
    while (Hi - Lo > 1.0) {
      const double Mid = std::floor((Lo + Hi) / 2.0);
      (Before(Sum(Mid)) ? Lo : Hi) = Mid;
    }
    Offset = Sum(Hi);
    return true;
  }
  return false;
}

} // namespace quellora
