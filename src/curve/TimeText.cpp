// SPDX-License-Identifier: MIT
#include "curve/TimeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "curve/Rounding.h"

namespace quellora {

std::string formatTime(double seconds) {
  // Work in whole tenths of a second so that the units split exactly.
  double tenths = roundHalfEven(seconds / 0.1);
  if (!std::isfinite(tenths))
    return "0";
  const bool negative = tenths < 0;
  tenths = std::fabs(tenths);
  std::string text;
  struct Unit {
    double tenths;
    const char* suffix;
  };
  for (const Unit u : {Unit{864000, "d"}, Unit{36000, "h"}, Unit{600, "m"}}) {
    const double q = std::floor(tenths / u.tenths);
    if (q != 0) {
      char buffer[400];
      std::snprintf(buffer, sizeof buffer, "%.0f%s", q, u.suffix);
      text += buffer;
      tenths = std::max(0.0, tenths - q * u.tenths);
    }
  }
  // Far beyond any real time the remainder is only rounding noise.
  tenths = std::min(tenths, 599.0);
  if (tenths != 0) {
    const long long t = static_cast<long long>(tenths);
    text += std::to_string(t / 10);
    if (t % 10 != 0)
      text += "." + std::to_string(t % 10);
    text += "s";
  }
  if (text.empty())
    return "0";
  return negative ? "-" + text : text;
}

} // namespace quellora
