#include "curve/dpTimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "curve/dpRounding.h"

namespace quellora {

std::string FormatTime(double Seconds) {
  // Work in whole tenths of a second so that the units split exactly.
  double Tenths = RoundHalfEven(Seconds / 0.1);
  if (!std::isfinite(Tenths))
    return "0";
  const bool Negative = Tenths < 0;
  Tenths = std::fabs(Tenths);
  std::string Text;
  struct Unit {
    double Tenths;
    const char* Suffix;
  };
  for (const Unit U : {Unit{864000, "d"}, Unit{36000, "h"}, Unit{600, "m"}}) {
    const double Q = std::floor(Tenths / U.Tenths);
    if (Q != 0) {
      char Buffer[400];
      std::snprintf(Buffer, sizeof Buffer, "%.0f%s", Q, U.Suffix);
      Text += Buffer;
      Tenths = std::max(0.0, Tenths - Q * U.Tenths);
    }
  }
  // Far beyond any real time the remainder is only rounding noise.
  Tenths = std::min(Tenths, 599.0);
  if (Tenths != 0) {
    const long long T = static_cast<long long>(Tenths);
    Text += std::to_string(T / 10);
    if (T % 10 != 0)
      Text += "." + std::to_string(T % 10);
    Text += "s";
  }
  if (Text.empty())
    return "0";
  return Negative ? "-" + Text : Text;
}

} // namespace quellora
