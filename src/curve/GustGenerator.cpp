// SPDX-License-Identifier: MIT
#include "curve/GustGenerator.h"

#include <algorithm>
#include <cmath>

#include "curve/CurveReader.h"
#include "curve/Rounding.h"

namespace quellora {

std::uint64_t GustRandom::next() {
  m_state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = m_state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double GustRandom::uniform() {
  constexpr double twoToMinus52 = 1.0 / 4503599627370496.0;
  return static_cast<double>(next() >> 11) * twoToMinus52 - 1.0;
}

double GustRandom::bell() {
  const double a = uniform();
  const double b = uniform();
  const double c = uniform();
  return a + b + c;
}

namespace {

// Largest departure the walk may take: beyond any value a curve uses, and
// small enough that sums of a few such steps stay finite.
constexpr double MaxDepth = 1e12;

// Steps of the quantum per unit. Dividing whole steps by it gives the very
// double that reading the value's text back gives.
constexpr double QuantumSteps = 1.0 / GustQuantum;

double quantize(double x) {
  // Adding 0 turns a negative zero (a flat handle pointing back) into 0.
  return roundHalfEven(x * QuantumSteps) / QuantumSteps + 0.0;
}

// T on the quantum nearest to it inside [Start, End]; T itself when the
// range holds no step of the quantum.
double quantizeInside(double t, double start, double end) {
  double q = quantize(t);
  if (q > end)
    q = std::floor(end * QuantumSteps) / QuantumSteps;
  if (q < start)
    q = std::ceil(start * QuantumSteps) / QuantumSteps;
  return q >= start && q <= end ? q : t;
}

// The parameters held to what the walk can use.
struct WalkSettings {
  double rate;
  double depth;
  double smoothness;
  double pull;
};

WalkSettings settingsFor(const GustParams& p, double duration, const ValueLimits& limits) {
  WalkSettings s;
  s.rate = std::min({p.rate, MaxGustRate, (MaxGustNodes - 1) / duration});
  s.depth = p.depth >= 0.0 ? std::min(p.depth, MaxDepth) : 0.0;
  if (limits.highest > limits.lowest)
    s.depth = std::min(s.depth, limits.highest - limits.lowest);
  s.smoothness = p.smoothness >= 0.0 ? std::min(p.smoothness, 1.0) : 0.0;
  s.pull = p.pull >= 0.0 ? std::min(p.pull, 1.0) : 0.0;
  return s;
}

// Start, then steps of 0.5/Rate to 1.5/Rate while at least half a mean step
// remains before End, then End; quantized inside [Start, End], ascending.
std::vector<double> walkTimes(double start, double end, double rate, GustRandom& random) {
  std::vector<double> raw{start};
  const double mean = 1.0 / rate;
  double last = start;
  while (static_cast<int>(raw.size()) < MaxGustNodes - 1) {
    const double next = last + mean * (1.0 + 0.5 * random.uniform());
    // Far from 0 a step may be below the resolution of the times.
    if (!(next < end - 0.5 * mean) || next == last)
      break;
    raw.push_back(last = next);
  }
  raw.push_back(end);

  std::vector<double> times;
  times.reserve(raw.size());
  for (const double t : raw) {
    const double q = quantizeInside(t, start, end);
    if (times.empty() || q > times.back())
      times.push_back(q);
  }
  return times;
}

double limited(double v, const ValueLimits& limits) {
  return std::clamp(v, limits.lowest, std::max(limits.lowest, limits.highest));
}

// The offset reflected back into [-Depth, Depth] at whichever edge it passed.
double reflected(double offset, double depth) {
  if (offset > depth)
    offset = 2.0 * depth - offset;
  if (offset < -depth)
    offset = -2.0 * depth - offset;
  return std::clamp(offset, -depth, depth);
}

std::vector<double> walkValues(const std::vector<double>& times, const Curve& existing,
                               const WalkSettings& s, const ValueLimits& limits,
                               GustRandom& random) {
  Curve target;
  target.reserveNodes(existing.count());
  for (int i = 0; i < existing.count(); ++i)
    target.addNode(existing.nodes(i));
  CurveReader reader;
  reader.reset(target.allNodes());

  const double keep = 1.0 - s.pull;
  const double step = s.depth / 2.0 * std::max(std::sqrt(1.0 - keep * keep), 0.5);
  std::vector<double> values;
  values.reserve(times.size());
  // A curve value that is not a finite number pulls nowhere.
  const auto aim = [&](double time, double otherwise) {
    const double v = reader.valueAt(target.allNodes(), time);
    return std::isfinite(v) ? v : otherwise;
  };
  double mean = limited(aim(times.front(), 0.0), limits);
  double offset = 0.0;
  values.push_back(limited(quantize(mean), limits));
  for (std::size_t k = 1; k < times.size(); ++k) {
    mean += s.pull * (aim(times[k], mean) - mean);
    offset = reflected(keep * offset + step * random.bell(), s.depth);
    values.push_back(limited(quantize(limited(mean + offset, limits)), limits));
  }
  return values;
}

// The slope through node K that keeps both neighbouring segments between
// their end values: 0 at an end of the walk and at a turn, else the harmonic
// mean of the two neighbouring secants (at most twice the smaller one).
double monotoneSlope(const std::vector<double>& t, const std::vector<double>& v, std::size_t k) {
  if (k == 0 || k + 1 >= t.size())
    return 0.0;
  const double s0 = (v[k] - v[k - 1]) / (t[k] - t[k - 1]);
  const double s1 = (v[k + 1] - v[k]) / (t[k + 1] - t[k]);
  if (!(s0 * s1 > 0.0))
    return 0.0;
  return 2.0 * s0 * s1 / (s0 + s1);
}

std::vector<CurveNode> walkNodes(const std::vector<double>& t, const std::vector<double>& v,
                                 double smoothness) {
  const std::size_t n = t.size();
  std::vector<CurveNode> nodes(n);
  for (std::size_t k = 0; k < n; ++k) {
    CurveNode& node = nodes[k];
    node.x = t[k];
    node.y = v[k];
    node.smooth = smoothness > 0.0;
    if (n < 2 || smoothness <= 0.0)
      continue;
    // A third of the gap to each neighbour; an end of the walk mirrors its
    // one gap.
    const double before = k > 0 ? t[k] - t[k - 1] : t[k + 1] - t[k];
    const double after = k + 1 < n ? t[k + 1] - t[k] : t[k] - t[k - 1];
    const double slope = monotoneSlope(t, v, k);
    node.xIn = std::min(quantize(-smoothness * before / 3.0), 0.0);
    node.yIn = quantize(slope * node.xIn);
    node.xOut = std::max(quantize(smoothness * after / 3.0), 0.0);
    node.yOut = quantize(slope * node.xOut);
  }
  return nodes;
}

// The first (or last) node of Curve at time T exactly: a node the range
// starts (or ends) on.
const CurveNode* boundaryNode(const Curve& curve, double t, bool first) {
  const CurveNode* found = nullptr;
  for (int i = 0; i < curve.count() && (found == nullptr || !first); ++i)
    if (curve.nodes(i).x == t)
      found = &curve.nodes(i);
  return found;
}

// The range's end node takes the place of a node of the curve there, which
// keeps its value and its handle outside the range, so that the segment
// beyond keeps its shape; a smooth one keeps its handles on one line.
void keepOuterSide(CurveNode& generated, const CurveNode& kept, bool atStart) {
  generated.x = kept.x;
  generated.y = kept.y;
  generated.smooth = kept.smooth;
  const double outerX = atStart ? kept.xIn : kept.xOut;
  const double outerY = atStart ? kept.yIn : kept.yOut;
  double& innerY = atStart ? generated.yOut : generated.yIn;
  const double innerX = atStart ? generated.xOut : generated.xIn;
  (atStart ? generated.xIn : generated.xOut) = outerX;
  (atStart ? generated.yIn : generated.yOut) = outerY;
  if (kept.smooth && outerX != 0.0)
    innerY = quantize(innerX * outerY / outerX);
}

} // namespace

std::vector<CurveNode> generateGusts(double start, double end, const Curve& existing,
                                     const GustParams& params, const ValueLimits& limits) {
  if (!std::isfinite(end - start) || !(end > start) || !(params.rate > 0.0))
    return {};
  const WalkSettings s = settingsFor(params, end - start, limits);
  GustRandom random(params.seed);
  const std::vector<double> times = walkTimes(start, end, s.rate, random);
  std::vector<double> values = walkValues(times, existing, s, limits, random);
  const CurveNode* first = boundaryNode(existing, start, true);
  const CurveNode* last = boundaryNode(existing, end, false);
  if (first != nullptr)
    values.front() = first->y;
  if (last != nullptr)
    values.back() = last->y;
  std::vector<CurveNode> nodes = walkNodes(times, values, s.smoothness);
  if (first != nullptr)
    keepOuterSide(nodes.front(), *first, true);
  if (last != nullptr)
    keepOuterSide(nodes.back(), *last, false);
  return nodes;
}

void replaceNodesInRange(Curve& curve, double start, double end,
                         const std::vector<CurveNode>& nodes) {
  for (int i = curve.count() - 1; i >= 0; --i) {
    const double x = curve.nodes(i).x;
    if (x >= start && x <= end)
      curve.deleteNode(i);
  }
  int place = 0;
  while (place < curve.count() && curve.nodes(place).x < start)
    ++place;
  for (const CurveNode& node : nodes)
    curve.insertNode(place++, node);
}

} // namespace quellora
