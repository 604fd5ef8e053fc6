// A parameter's course made into few smooth nodes: held within its
// tolerance when the nodes allow, never more nodes than allowed nor closer
// than the gap, every value and handle inside the limits, a steady course
// flat.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "doc/TrackFit.h"

namespace quellora {

// Samples known courses, fits nodes to them with fitTrack and rebuilds a Curve from the nodes to
// measure how far it strays at the sample times. Node count, end positions, spacing, grid and
// limits are checked in every case, the tolerance only where held is set. The last two cases
// cannot be held: five nodes face over nine periods of a sine, and a swing of 10 meets limits of
// 4.
TEST(TrackFit, HoldsACourseWithFewNodesInsideItsLimits) {
  const struct {
    const char* name;
    std::function<double(double)> course;
    double tolerance;
    int maxNodes;
    ValueLimits limits;
    bool held; // within the tolerance everywhere
  } cases[] = {
      {"steady", [](double) { return 3.0; }, 0.1, 20, {-10, 10}, true},
      {"slow sine", [](double t) { return 5.0 * std::sin(0.8 * t); }, 0.3, 20, {-10, 10}, true},
      {"ramp", [](double t) { return 2.0 * t; }, 0.2, 20, {-100, 100}, true},
      {"fast sine, few nodes", [](double t) { return std::sin(6.0 * t); }, 0.01, 5, {-2, 2}, false},
      {"against its limits",
       [](double t) { return 10.0 * std::sin(2.0 * t); },
       0.5,
       20,
       {-4, 4},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> times, values;
    for (int k = 0; k < 100; ++k) {
      // Samples sit at 0.05, 0.15 and so on to 9.95, so the end nodes expected at 0 and 10 lie
      // outside the sampled times.
      times.push_back((k + 0.5) * 0.1);
      values.push_back(c.course(times.back()));
    }
    TrackFitSettings settings;
    settings.end = 10.0;
    settings.maxNodes = c.maxNodes;
    settings.limits = c.limits;
    const std::vector<CurveNode> nodes =
        fitTrack(times, values, std::vector<double>(times.size(), c.tolerance), settings);
    // Must stop the test here, as front and back of an empty vector are undefined.
    ASSERT_GE(nodes.size(), 2u);
    EXPECT_LE(static_cast<int>(nodes.size()), c.maxNodes);
    EXPECT_EQ(nodes.front().x, 0.0);
    EXPECT_EQ(nodes.back().x, 10.0);
    Curve curve;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const CurveNode& n = nodes[i];
      if (i > 0) {
        EXPECT_GE(n.x - nodes[i - 1].x, settings.minGap - 1e-9);
      }
      // The remainder is taken to the nearest multiple, so a position a hair below a grid line
      // gives a tiny negative number and not almost a whole step, as fmod would.
      EXPECT_NEAR(std::remainder(n.x, settings.grid), 0.0, 1e-9);
      // Handle heights are offsets from the node, so they are added to its value before the limits
      // apply.
      for (double v : {n.y, n.y + n.yIn, n.y + n.yOut}) {
        EXPECT_GE(v, c.limits.lowest - 1e-9);
        EXPECT_LE(v, c.limits.highest + 1e-9);
      }
      curve.addNode(n);
    }
    double worst = 0.0;
    for (std::size_t k = 0; k < times.size(); ++k) {
      const double v = curveValueAt(curve, times[k]);
      EXPECT_GE(v, c.limits.lowest - 1e-6);
      EXPECT_LE(v, c.limits.highest + 1e-6);
      worst = std::max(worst, std::abs(v - values[k]));
    }
    if (c.held) {
      EXPECT_LE(worst, c.tolerance + 0.002); // the file's rounding aside
    }
  }
}

TEST(TrackFit, ASteadyCourseGivesTwoNodesOfOneValue) {
  std::vector<double> times, values, tolerances;
  for (int k = 0; k < 50; ++k) {
    times.push_back((k + 0.5) * 0.1);
    // Values stay within 980 to 1020 and the tolerances are at least 29.4, so a flat line at 1000
    // misses no sample by more than its tolerance.
    values.push_back(1000.0 + 20.0 * std::sin(17.0 * k)); // noise within 3 %
    tolerances.push_back(0.03 * values.back());
  }
  TrackFitSettings settings;
  settings.end = 5.0;
  settings.maxNodes = 10;
  settings.limits = {20.0, 20000.0};
  const std::vector<CurveNode> nodes = fitTrack(times, values, tolerances, settings);
  // Ten nodes are allowed, so using just two shows that the noise is not followed.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].y, nodes[1].y);
  EXPECT_EQ(nodes[0].yOut, 0.0);
  EXPECT_NEAR(nodes[0].y, 1000.0, 5.0);
}

} // namespace quellora
