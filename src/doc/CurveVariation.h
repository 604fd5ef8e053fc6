// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Seeded changes of a design's curves, so that the members of a set of
// variations differ in their movement and not only in their noise. A
// member's changes come from its seed alone, through SplitMix64
// (GustRandom), so they are the same on every machine and in any order of
// rendering.
//
// For every curve in a fixed order (the amplitude curve, then each filter in
// list order with its frequency, bandwidth and gain curves) and every node
// in list order, two numbers u and v in [-1, 1) are drawn, u for the node's
// time and v for its value, whatever is asked, so that asking for one change
// leaves the others as they were.
//  - Time: a node between two others moves by u * Time % of the shorter of
//    its two segments. With Time at most 50 two neighbours together close
//    less than their segment (a move forward stays short of half of it), so
//    no node reaches another and their order is kept. A curve's first and last nodes keep their
//    times, and so the curve keeps its span and its period. Each handle is scaled with the width of
//    its segment: it keeps its share of the segment and its direction, and a smooth node stays
//    smooth.
//  - Level: the amplitude curve's values move by v * Level dB.
//  - Frequency: a filter's frequency values are multiplied by
//    1 + v * Frequency / 100, and the value offsets of their handles with
//    them.
// Values are held within the curve's limits (dpCurveLimits.h), or within
// where they already were when that lies beyond.

#include <cstdint>
#include <string>

namespace quellora {

class Document;

struct CurveVariation {
  double time = 0.0;      // percent of the shorter neighbouring segment
  double level = 0.0;     // dB
  double frequency = 0.0; // percent of the value

  bool any() const { return time > 0.0 || level > 0.0 || frequency > 0.0; }
  bool operator==(const CurveVariation&) const = default;
};

inline constexpr double MaxTimeVariation = 50.0;      // percent
inline constexpr double MaxLevelVariation = 24.0;     // dB
inline constexpr double MaxFrequencyVariation = 50.0; // percent

// "time:5%,level:2dB,freq:10%": each key at most once, in any order; time
// and freq in percent (0 to 50), level in dB (0 to 24). Throws
// std::invalid_argument saying what is wrong.
CurveVariation parseCurveVariation(const std::string& text);
// The text parseCurveVariation reads as Vary; empty when Vary changes
// nothing.
std::string curveVariationText(const CurveVariation& vary);

// Changes Doc's curves as Vary asks, drawn from Seed; nothing is recorded
// in the history. Vary a copy (Document::Clone) to keep the design.
void varyCurves(Document& doc, const CurveVariation& vary, std::uint32_t seed);

} // namespace quellora
