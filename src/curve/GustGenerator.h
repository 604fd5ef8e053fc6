// SPDX-License-Identifier: MIT
#pragma once
// Generated gusts: the nodes of a smoothed random walk over a time range, the
// kind of irregular movement procedural wind gives its filters. The walk is
// drawn from a generator written out here (SplitMix64), not from the
// platform's random library, so that the same seed and parameters give the
// same nodes on every machine.

#include <cstdint>
#include <vector>

#include "curve/Curve.h"

namespace quellora {

// The walk's own random numbers: SplitMix64 (Steele, Lea and Flood, 2014),
// whose every step is integer arithmetic modulo 2^64.
class GustRandom {
public:
  explicit GustRandom(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next();
  // The top 53 bits of Next as a double in [-1, 1): k / 2^52 - 1 for the
  // integer k they hold, exact in binary floating point.
  double uniform();
  // Approximately normal with mean 0 and deviation 1: the sum of three
  // Uniform draws (each of variance 1/3), so never beyond +-3.
  double bell();

private:
  std::uint64_t m_state;
};

struct GustParams {
  double rate = 2.0;       // nodes per second, on average
  double depth = 1.0;      // largest departure of the walk, in the curve's unit
  double smoothness = 0.5; // 0: corners (no handles); 1: smooth tangents
  double pull = 0.5;       // 0: free walk around the start value; 1: held to the curve
  std::uint64_t seed = 1;
};

// The values a curve may take; generated values are held within them.
struct ValueLimits {
  double lowest = -1e9;
  double highest = 1e9;
};

// The steepest rate the generator makes nodes at and the most nodes it makes
// for one range; a faster rate or a longer range is thinned to fit.
inline constexpr double MaxGustRate = 100.0;
inline constexpr int MaxGustNodes = 100000;
// Generated times, values and handles are rounded to this step, the finest a
// document file keeps, so that a saved and reopened curve sounds the same.
inline constexpr double GustQuantum = 0.001;

// The nodes of a walk from Start to End (both included, in ascending time)
// that Existing's values pull on. The first node lies on Existing's value at
// Start; each further one follows after 0.5/Rate to 1.5/Rate seconds and
// moves the walk by a random step:
//   mean(next) = mean + Pull * (Existing(next time) - mean), from Existing(Start)
//   offset(next) = (1 - Pull) * offset + Depth / 2 * max(sqrt(1 - (1 - Pull)^2), 0.5) * Bell
// with the offset reflected into [-Depth, Depth]; the node's value is mean +
// offset, held within Limits. So Pull 0 wanders around the start value and
// Pull 1 scatters around the curve at each node's time. The handles reach a
// third of the way to each neighbour times Smoothness, along a slope that
// keeps each segment between its end values (no overshoot beyond the
// nodes). A node of Existing at Start (or End) keeps its value and its
// handle outside the range, so that nothing outside the range changes.
// Existing's nodes are read from a private copy; nothing of it changes. Empty for a range that is
// empty, reversed or not finite, or for a rate that is not positive.
std::vector<CurveNode> generateGusts(double start, double end, const Curve& existing,
                                     const GustParams& params, const ValueLimits& limits);

// Replaces the nodes of Curve whose times lie in [Start, End] by Nodes (in
// ascending time within that range), as reported deletes and adds: in one
// open undo step, which the caller closes.
void replaceNodesInRange(Curve& curve, double start, double end,
                         const std::vector<CurveNode>& nodes);

} // namespace quellora
