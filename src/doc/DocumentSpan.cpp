// SPDX-License-Identifier: MIT
#include "doc/DocumentSpan.h"

#include <algorithm>
#include <cmath>

#include "curve/Curve.h"
#include "doc/Document.h"

namespace quellora {

namespace {

// Both functions visit the amplitude curve and then three curves per filter: one stretches a span
// over every node time, the other checks that all curves of two or more nodes last equally long.
void widen(std::optional<TimeSpan>& span, const Curve& curve) {
  for (int i = 0; i < curve.count(); ++i) {
    const double x = curve.nodes(i).x;
    if (!span)
      span = TimeSpan{x, x};
    span->first = std::min(span->first, x);
    span->last = std::max(span->last, x);
  }
}

} // namespace

std::optional<TimeSpan> documentTimeSpan(const Document& doc) {
  std::optional<TimeSpan> span;
  widen(span, doc.ampCurve());
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      widen(span, filter->curve(k));
  return span;
}

std::optional<double> documentPeriod(const Document& doc) {
  std::optional<double> period;
  bool cyclic = true;
  const auto take = [&](const Curve& curve) {
    // A curve of one node is constant, whatever the period.
    if (curve.count() < 2)
      return;
    const double span = curve.nodes(curve.count() - 1).x - curve.nodes(0).x;
    // The first curve taken sets the reference. Later ones may differ by a relative 1e-9, or an
    // absolute 1e-9 for periods below 1: against 5, 5.000000001 passes and 5.00000001 does not.
    if (!period)
      period = span;
    else if (std::abs(span - *period) > 1e-9 * std::max(1.0, std::abs(*period)))
      cyclic = false;
  };
  take(doc.ampCurve());
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      take(filter->curve(k));
  // Zero and negative periods are refused, and so is a NaN, for which the comparison is false.
  if (!cyclic || !period || !(*period > 0.0) || !std::isfinite(*period))
    return std::nullopt;
  return period;
}

} // namespace quellora
