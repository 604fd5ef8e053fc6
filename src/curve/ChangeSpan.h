// SPDX-License-Identifier: MIT
#pragma once
// A stretch of document time. A change that reaches before a curve's first
// node or after its last one changes the value held from there on, so such
// a span is open at that end (an infinite bound).

#include <algorithm>
#include <limits>

namespace quellora {

struct ChangeSpan {
  double from = -std::numeric_limits<double>::infinity();
  double to = std::numeric_limits<double>::infinity();

  ChangeSpan united(const ChangeSpan& other) const {
    return {std::min(from, other.from), std::max(to, other.to)};
  }
  bool operator==(const ChangeSpan&) const = default;
};

} // namespace quellora
