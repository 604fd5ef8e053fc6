// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/TrackFit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quellora {

namespace {

// The unknowns of node J are its value (2J) and its slope (2J + 1); a
// sample touches the four of its segment's two nodes, and a slope's hold
// the values of the nodes either side, so the normal equations are a band
// of half-width 4.
constexpr int Band = 5;
// How much a slope is held toward its neighbours' secant, against segments
// with few samples.
constexpr double SlopeHold = 0.01;
constexpr double Quantum = 0.001;

double quantised(double v) {
  return std::round(v / Quantum) * Quantum;
}

// The Hermite weights of a sample at fraction X of a segment H long, on
// the value and slope of its start and end.
std::array<double, 4> hermite(double x, double h) {
  const double x2 = x * x, x3 = x2 * x;
  return {2 * x3 - 3 * x2 + 1, (x3 - 2 * x2 + x) * h, -2 * x3 + 3 * x2, (x3 - x2) * h};
}

// A symmetric positive definite band matrix, A(i, i + d) for d < Band.
class BandSystem {
public:
  explicit BandSystem(int n) : m_n(n), m_a(static_cast<std::size_t>(n) * Band), m_b(n) {}
  double& a(int i, int j) { // j >= i, j - i < Band
    return m_a[static_cast<std::size_t>(i) * Band + static_cast<std::size_t>(j - i)];
  }
  double& b(int i) { return m_b[static_cast<std::size_t>(i)]; }

  // Cholesky in place, then the two substitutions; the solution in b.
  void solve() {
    // L(i, j) for j <= i kept in a(j, i).
    for (int i = 0; i < m_n; ++i)
      for (int j = std::max(0, i - Band + 1); j <= i; ++j) {
        double sum = a(j, i);
        for (int k = std::max(0, i - Band + 1); k < j; ++k)
          sum -= a(k, i) * a(k, j);
        if (i == j)
          a(j, i) = std::sqrt(std::max(sum, 1e-300));
        else
          a(j, i) = sum / a(j, j);
      }
    for (int i = 0; i < m_n; ++i) {
      double sum = b(i);
      for (int k = std::max(0, i - Band + 1); k < i; ++k)
        sum -= a(k, i) * b(k);
      b(i) = sum / a(i, i);
    }
    for (int i = m_n - 1; i >= 0; --i) {
      double sum = b(i);
      for (int k = i + 1; k < std::min(m_n, i + Band); ++k)
        sum -= a(i, k) * b(k);
      b(i) = sum / a(i, i);
    }
  }

private:
  int m_n;
  std::vector<double> m_a;
  std::vector<double> m_b;
};

struct Fit {
  std::vector<double> values, slopes;
};

// The segment holding Time: the index of its first node.
int segmentOf(const std::vector<double>& knots, double time) {
  const auto it = std::upper_bound(knots.begin(), knots.end(), time);
  return std::clamp(static_cast<int>(it - knots.begin()) - 1, 0,
                    static_cast<int>(knots.size()) - 2);
}

double valueOf(const Fit& fit, const std::vector<double>& knots, double time) {
  const int j = segmentOf(knots, time);
  const double h = knots[static_cast<std::size_t>(j + 1)] - knots[static_cast<std::size_t>(j)];
  const auto w = hermite(std::clamp((time - knots[static_cast<std::size_t>(j)]) / h, 0.0, 1.0), h);
  const auto u = static_cast<std::size_t>(j);
  return w[0] * fit.values[u] + w[1] * fit.slopes[u] + w[2] * fit.values[u + 1] +
         w[3] * fit.slopes[u + 1];
}

// Least squares of the values and slopes at Knots, each sample weighted.
Fit fitAt(const std::vector<double>& knots, const std::vector<double>& times,
          const std::vector<double>& values, const std::vector<double>& weights) {
  const int nodes = static_cast<int>(knots.size());
  BandSystem system(2 * nodes);
  for (std::size_t k = 0; k < times.size(); ++k) {
    const int j = segmentOf(knots, times[k]);
    const double h = knots[static_cast<std::size_t>(j + 1)] - knots[static_cast<std::size_t>(j)];
    const auto w =
        hermite(std::clamp((times[k] - knots[static_cast<std::size_t>(j)]) / h, 0.0, 1.0), h);
    for (int p = 0; p < 4; ++p) {
      system.b(2 * j + p) += weights[k] * w[static_cast<std::size_t>(p)] * values[k];
      for (int q = p; q < 4; ++q)
        system.a(2 * j + p, 2 * j + q) +=
            weights[k] * w[static_cast<std::size_t>(p)] * w[static_cast<std::size_t>(q)];
    }
  }
  double weightSum = 0.0;
  for (double w : weights)
    weightSum += w;
  const double perSecond = weightSum / std::max(knots.back() - knots.front(), 1e-9);
  const auto knot = [&](int j) { return knots[static_cast<std::size_t>(j)]; };
  for (int j = 0; j < nodes; ++j) {
    // Each slope held toward the one its neighbours' values give, and each
    // value, faintly, toward the nearest sample: a node with few samples
    // around it still lies where the track goes.
    const int before = std::max(0, j - 1), after = std::min(nodes - 1, j + 1);
    const double across = knot(after) - knot(before);
    const double span = 0.5 * across;
    const double hold = SlopeHold * perSecond * span * span * span;
    const int slope = 2 * j + 1, next = 2 * after, last = 2 * before;
    const double c = 1.0 / across;
    // hold · (s_j - c v_after + c v_before)²
    system.a(slope, slope) += hold;
    system.a(std::min(slope, next), std::max(slope, next)) += -hold * c;
    system.a(std::min(slope, last), std::max(slope, last)) += hold * c;
    system.a(next, next) += hold * c * c;
    system.a(last, last) += hold * c * c;
    system.a(last, next) += -hold * c * c;
    const auto it = std::lower_bound(times.begin(), times.end(), knot(j));
    std::size_t nearest = std::min(static_cast<std::size_t>(it - times.begin()), times.size() - 1);
    if (nearest > 0 && knot(j) - times[nearest - 1] < times[nearest] - knot(j))
      --nearest;
    const double faint = 0.05 * weights[nearest];
    system.a(2 * j, 2 * j) += faint;
    system.b(2 * j) += faint * values[nearest];
  }
  system.solve();
  Fit fit;
  for (int j = 0; j < nodes; ++j) {
    fit.values.push_back(system.b(2 * j));
    fit.slopes.push_back(system.b(2 * j + 1));
  }
  return fit;
}

// Values inside the limits, and slopes whose handles stay inside them, so
// that every segment (inside the hull of its nodes and handles) does too.
void holdWithin(Fit& fit, const std::vector<double>& knots, const ValueLimits& limits) {
  for (std::size_t j = 0; j < knots.size(); ++j) {
    double& v = fit.values[j];
    double& s = fit.slopes[j];
    v = std::clamp(v, limits.lowest, limits.highest);
    const double reach = std::max(j > 0 ? knots[j] - knots[j - 1] : 0.0,
                                  j + 1 < knots.size() ? knots[j + 1] - knots[j] : 0.0) /
                         3.0;
    if (reach <= 0.0)
      continue;
    const double room = std::min(limits.highest - v, v - limits.lowest);
    s = std::clamp(s, -room / reach, room / reach);
  }
}

std::vector<CurveNode> nodesOf(const Fit& fit, const std::vector<double>& knots) {
  std::vector<CurveNode> nodes;
  for (std::size_t j = 0; j < knots.size(); ++j) {
    const double before = j > 0 ? knots[j] - knots[j - 1] : knots[1] - knots[0];
    const double after = j + 1 < knots.size() ? knots[j + 1] - knots[j] : before;
    CurveNode n;
    n.x = quantised(knots[j]);
    n.y = quantised(fit.values[j]);
    n.xIn = -quantised(before / 3.0);
    n.yIn = -quantised(fit.slopes[j] * before / 3.0);
    n.xOut = quantised(after / 3.0);
    n.yOut = quantised(fit.slopes[j] * after / 3.0);
    n.smooth = true;
    nodes.push_back(n);
  }
  return nodes;
}

} // namespace

std::vector<CurveNode> fitTrack(const std::vector<double>& times, const std::vector<double>& values,
                                const std::vector<double>& tolerances,
                                const TrackFitSettings& settings) {
  const double end = std::max(settings.end, settings.grid);
  std::vector<double> knots{0.0, end};
  // Each sample weighs as its error counts.
  std::vector<double> weights(values.size());
  double mean = 0.0, weightSum = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    weights[k] = 1.0 / (tolerances[k] * tolerances[k]);
    mean += weights[k] * values[k];
    weightSum += weights[k];
  }
  Fit fit;
  mean = weightSum > 0.0 ? mean / weightSum : 0.0;
  Fit flat{{mean, mean}, {0.0, 0.0}};
  const auto heldFlat = [&] {
    for (std::size_t k = 0; k < values.size(); ++k)
      if (std::abs(values[k] - mean) > tolerances[k])
        return false;
    return true;
  };
  if (heldFlat()) {
    fit = flat;
  } else {
    fit = fitAt(knots, times, values, weights);
    // The segment that misses its samples most is split in the middle,
    // until the track is held or no node may be added.
    while (static_cast<int>(knots.size()) < settings.maxNodes) {
      std::vector<double> misses(knots.size() - 1, 0.0);
      for (std::size_t k = 0; k < values.size(); ++k) {
        const auto j = static_cast<std::size_t>(segmentOf(knots, times[k]));
        misses[j] = std::max(misses[j],
                             std::abs(values[k] - valueOf(fit, knots, times[k])) / tolerances[k]);
      }
      std::vector<std::size_t> order(misses.size());
      for (std::size_t j = 0; j < order.size(); ++j)
        order[j] = j;
      std::sort(order.begin(), order.end(),
                [&](std::size_t a, std::size_t b) { return misses[a] > misses[b]; });
      bool added = false;
      for (std::size_t j : order) {
        if (misses[j] <= 1.0)
          break;
        const double t =
            std::round(0.5 * (knots[j] + knots[j + 1]) / settings.grid) * settings.grid;
        if (t - knots[j] < settings.minGap - 1e-9 || knots[j + 1] - t < settings.minGap - 1e-9)
          continue;
        knots.insert(knots.begin() + static_cast<std::ptrdiff_t>(j) + 1, t);
        added = true;
        break;
      }
      if (!added)
        break;
      fit = fitAt(knots, times, values, weights);
    }
  }
  holdWithin(fit, knots, settings.limits);
  return nodesOf(fit, knots);
}

} // namespace quellora
