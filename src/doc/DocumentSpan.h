// SPDX-License-Identifier: MIT
#pragma once
// How far a document's curves reach in time: what a render's default length,
// a loop's period and the runtime library's duration are taken from.

#include <optional>

namespace quellora {

class Document;

// Earliest and latest node time over every curve of the document; none when
// no curve has a node.
struct TimeSpan {
  double first = 0.0;
  double last = 0.0;
};
std::optional<TimeSpan> documentTimeSpan(const Document& doc);

// The one period every curve of the document repeats with, when the
// document is cyclic: every curve of two or more nodes spans the same time
// from its first node to its last (a curve repeats with that span after its
// last node), and that span is positive. None otherwise.
std::optional<double> documentPeriod(const Document& doc);

} // namespace quellora
