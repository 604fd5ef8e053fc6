// The generated gusts: their random numbers, the walk's nodes and the
// replacement of a range of a curve as one undo step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "curve/CurveReader.h"
#include "curve/CurveSelection.h"
#include "curve/GustGenerator.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Draws random nodes around a curve with generateGusts and puts such nodes into a curve with
// replaceNodesInRange. The tests build a small curve, pass a time range, the parameters from
// params and the value limits to the generator, and check the returned nodes for count, times,
// values and handles. The seed is fixed, 7 unless a test gives its own, so a bound that holds in
// one run holds in the next. The replacement tests then compare the curve inside and outside the
// range before and after, and undo and redo the change.
GustParams params(double rate, double depth, double smoothness, double pull,
                  std::uint64_t seed = 7) {
  GustParams p;
  p.rate = rate;
  p.depth = depth;
  p.smoothness = smoothness;
  p.pull = pull;
  p.seed = seed;
  return p;
}

// A curve holding Value everywhere.
void flat(Curve& curve, double value) {
  addPoints(curve, {{0.0, value}, {100.0, value}});
}

// Measures the distance to the nearest whole thousandth instead of comparing exactly, since a
// decimal such as 2.762 has no exact double. 2.7625 becomes 2762.5, lies 0.5 from its neighbour
// and fails; infinity and not-a-number fail too, as their difference is not a number.
bool onQuantum(double x) {
  return std::fabs(x * 1000.0 - std::nearbyint(x * 1000.0)) < 1e-6;
}

} // namespace

TEST(GustRandom, IsSplitMix64) {
  // The first outputs of SplitMix64 from state 0.
  GustRandom random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);
  // Each call moves the state on, so the order of the two checks matters.
  EXPECT_EQ(random.next(), 0x6E789E6AA1B965F4ULL);
}

TEST(GustRandom, UniformAndBellStayInTheirRanges) {
  // The fixed seed makes the statistical checks below repeatable.
  GustRandom random(12345);
  double sum = 0.0, squares = 0.0;
  constexpr int n = 20000;
  for (int i = 0; i < n; ++i) {
    const double u = random.uniform();
    ASSERT_GE(u, -1.0);
    ASSERT_LT(u, 1.0);
    const double b = random.bell();
    // A sum of three uniform values from [-1, 1) would have just these bounds and a variance of 3
    // * 1/3 = 1.
    ASSERT_GE(b, -3.0);
    ASSERT_LT(b, 3.0);
    sum += b;
    squares += b * b;
  }
  // With a variance of 1 the mean of 20000 values strays by about 1 / sqrt(20000) = 0.007, so 0.05
  // leaves ample room.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  // The mean of the squares stands for the variance because the mean itself is near 0.
  EXPECT_NEAR(squares / n, 1.0, 0.05);
}

TEST(GustGenerator, SameSeedAndParametersGiveTheSameNodes) {
  Curve curve;
  addPoints(curve, {{0.0, 1000.0}, {10.0, 3000.0}});
  const GustParams p = params(2.0, 400.0, 0.7, 0.4, 42);
  const auto a = generateGusts(1.0, 9.0, curve, p, {0.0, 22050.0});
  const auto b = generateGusts(1.0, 9.0, curve, p, {0.0, 22050.0});
  // Exact equality: a call must leave no state behind that changes the next one.
  EXPECT_EQ(a, b);
  // Pinned: any change of the generator or of the walk shows here.
  ASSERT_EQ(a.size(), 18u);
  // The walk starts on the curve: at 1 s the line from 1000 to 3000 has risen to 1000 + 2000 * 1 /
  // 10 = 1200.
  EXPECT_EQ(a[0], node(1.0, 1200.0, -0.145, 0.0, 0.145, 0.0, true));
  // Both handles lie on one line, as a smooth node needs: -96.489 / -0.098 and 62.029 / 0.063 both
  // give a slope of about 984.6.
  EXPECT_EQ(a[4], node(2.762, 1651.792, -0.098, -96.489, 0.063, 62.029, true));
  EXPECT_EQ(a[9].y, 1761.767);
  EXPECT_EQ(a[17].x, 9.0);
  // The curve is at 2800 here. It has no node at 9 s, so the last value comes from the walk and
  // need not meet the curve.
  EXPECT_EQ(a[17].y, 2668.819);
  // No negative zeros, which a file would show as "-0".
  for (const CurveNode& n : a)
    EXPECT_FALSE(std::signbit(n.yIn) && n.yIn == 0.0) << n.x;
}

TEST(GustGenerator, DifferentSeedsGiveDifferentWalks) {
  Curve curve;
  flat(curve, 500.0);
  const auto a = generateGusts(0.0, 20.0, curve, params(3.0, 100.0, 0.5, 0.3, 1), {});
  const auto b = generateGusts(0.0, 20.0, curve, params(3.0, 100.0, 0.5, 0.3, 2), {});
  // Without this an empty first walk would count as different from a filled second one.
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
}

TEST(GustGenerator, RateGivesAboutRateTimesDurationNodes) {
  Curve curve;
  flat(curve, 0.0);
  for (const double rate : {0.5, 2.0, 8.0, 40.0}) {
    const double duration = 60.0;
    const auto nodes = generateGusts(5.0, 5.0 + duration, curve, params(rate, 1.0, 0.5, 0.5), {});
    // The fixed 2 covers the nodes at the ends, which weigh most at low rates: 0.5 per second
    // expects 30 with a slack of 5, 40 per second expects 2400 with a slack of 242. A much larger
    // product would run into MaxGustNodes and miss its count.
    EXPECT_NEAR(double(nodes.size()), rate * duration, 0.1 * rate * duration + 2.0) << rate;
  }
}

TEST(GustGenerator, NodesSpanTheRangeInAscendingQuantizedTimes) {
  Curve curve;
  flat(curve, 10.0);
  // The end lies between two thousandths on purpose. Rounding to the nearest would give 12.346,
  // past the end, so the two checks on the last node leave 12.345 as the one quantized time that
  // passes.
  const double start = 2.0, end = 12.3456;
  const auto nodes = generateGusts(start, end, curve, params(5.0, 3.0, 1.0, 0.2), {});
  ASSERT_GE(nodes.size(), 2u);
  EXPECT_EQ(nodes.front().x, start);
  EXPECT_LE(nodes.back().x, end);
  EXPECT_NEAR(nodes.back().x, end, 0.001);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const CurveNode& n = nodes[k];
    if (k > 0) {
      // Strictly later: two nodes whose times round to the same thousandth must not both appear.
      EXPECT_GT(n.x, nodes[k - 1].x) << k;
    }
    // The handles are offsets from the node, and they are quantized like its time and value.
    for (const double field : {n.x, n.y, n.xIn, n.yIn, n.xOut, n.yOut})
      EXPECT_TRUE(onQuantum(field)) << k << " " << field;
    // The incoming handle points back in time and the outgoing one forward; 0 means no handle on
    // that side.
    EXPECT_LE(n.xIn, 0.0) << k;
    EXPECT_GE(n.xOut, 0.0) << k;
  }
}

// Whatever the pull, the walk's departure from its mean stays within the
// depth: on a flat curve that mean is the curve's value.
TEST(GustGenerator, DepthBoundsTheExcursion) {
  Curve curve;
  flat(curve, 100.0);
  for (const double pull : {0.0, 0.3, 1.0})
    for (const double depth : {0.0, 5.0, 50.0}) {
      double widest = 0.0;
      // The loop keeps the returned vector alive until it ends, so it can run over the call's
      // result directly.
      for (const CurveNode& n :
           generateGusts(0.0, 60.0, curve, params(4.0, depth, 0.5, pull), {})) {
        // Rounding to thousandths can carry a value past the depth by half a quantum, hence the
        // 0.0005. At depth 0 this pins the nodes to the curve.
        EXPECT_LE(std::fabs(n.y - 100.0), depth + 0.0005) << pull << " " << depth;
        // Remembers the farthest node for the lower bound, without which a walk that stands still
        // would pass. At depth 50 some node has to get 20 away.
        widest = std::max(widest, std::fabs(n.y - 100.0));
      }
      // The walk does use its room.
      EXPECT_GE(widest, 0.4 * depth) << pull << " " << depth;
    }
}

TEST(GustGenerator, FullPullTracksTheCurveAndNoPullStaysAtTheStart) {
  // A rise of 1000 over 10 s, far more than the depth.
  Curve curve;
  addPoints(curve, {{0.0, 1000.0}, {10.0, 2000.0}, {20.0, 2000.0}});
  // The same line as the curve's first segment, worked out separately: at 4 s it gives 1400, and
  // from 10 s on it stays at 2000.
  const auto ramp = [](double t) { return 1000.0 + 100.0 * std::min(t, 10.0); };
  for (const CurveNode& n : generateGusts(0.0, 10.0, curve, params(4.0, 50.0, 0.5, 1.0), {}))
    EXPECT_LE(std::fabs(n.y - ramp(n.x)), 50.0005) << n.x;
  // The node at 10 s, where the range ends, keeps its value.
  const auto free = generateGusts(0.0, 10.0, curve, params(4.0, 50.0, 0.5, 0.0), {});
  // Three nodes mean that the loop below sees at least one besides the start.
  ASSERT_GE(free.size(), 3u);
  // Leaves out the last node. It takes the curve's 2000 and so lies far outside the 50 around the
  // start value that bind the others.
  for (std::size_t k = 0; k + 1 < free.size(); ++k)
    EXPECT_LE(std::fabs(free[k].y - 1000.0), 50.0005) << free[k].x;
  EXPECT_EQ(free.back().y, 2000.0);
}

TEST(GustGenerator, ValuesAndSegmentsStayWithinTheLimits) {
  // A bandwidth curve near its top, a depth far beyond the room left.
  Curve curve;
  flat(curve, 95.0);
  const ValueLimits limits{0.0, 99.0};
  // From 95 there is room for 4 upwards, while a depth of 40 could reach 135, so the upper limit
  // has to act.
  const auto nodes = generateGusts(0.0, 30.0, curve, params(6.0, 40.0, 1.0, 0.5), limits);
  ASSERT_FALSE(nodes.empty());
  // Holds the generated nodes alone, so that the reader evaluates their segments and not those of
  // the flat curve.
  Curve result;
  for (const CurveNode& n : nodes) {
    EXPECT_GE(n.y, limits.lowest);
    EXPECT_LE(n.y, limits.highest);
    result.addNode(n);
  }
  // Between the nodes too: the tangents make no overshoot.
  CurveReader reader;
  // The reader is set to this node list before values are asked for in ascending time.
  reader.reset(result.allNodes());
  for (double t = 0.0; t < 30.0; t += 0.01) {
    const double v = reader.valueAt(result.allNodes(), t);
    // The slack of 0.001 allows for handles rounded to the quantum.
    ASSERT_GE(v, limits.lowest - 0.001) << t;
    ASSERT_LE(v, limits.highest + 0.001) << t;
  }
}

TEST(GustGenerator, SmoothnessSetsTheHandles) {
  Curve curve;
  flat(curve, 0.0);
  // Smoothness 0 gives corners: no handle on either side and the smooth flag off.
  for (const CurveNode& n : generateGusts(0.0, 10.0, curve, params(3.0, 10.0, 0.0, 0.5), {})) {
    EXPECT_EQ(n.xIn, 0.0);
    EXPECT_EQ(n.yIn, 0.0);
    EXPECT_EQ(n.xOut, 0.0);
    EXPECT_EQ(n.yOut, 0.0);
    EXPECT_FALSE(n.smooth);
  }
  const auto smooth = generateGusts(0.0, 10.0, curve, params(3.0, 10.0, 1.0, 0.5), {});
  ASSERT_GE(smooth.size(), 3u);
  // The first and the last node have a neighbour on one side only, so they are left out.
  for (std::size_t k = 1; k + 1 < smooth.size(); ++k) {
    const CurveNode& n = smooth[k];
    EXPECT_TRUE(n.smooth);
    // A third of the way to each neighbour, up to the quantum.
    EXPECT_NEAR(-n.xIn, (n.x - smooth[k - 1].x) / 3.0, 0.001) << k;
    // At smoothness 1 a neighbour 0.6 s away gives a handle of 0.2 s. The incoming handle is
    // negative, which is why its sign is turned in the check before.
    EXPECT_NEAR(n.xOut, (smooth[k + 1].x - n.x) / 3.0, 0.001) << k;
  }
}

TEST(GustGenerator, AnEmptyCurveIsTakenAsZero) {
  const Curve curve;
  const auto nodes = generateGusts(0.0, 5.0, curve, params(2.0, 1.0, 0.5, 1.0), {});
  ASSERT_FALSE(nodes.empty());
  // The walk starts at the value the curve is taken to have, here 0.
  EXPECT_EQ(nodes.front().y, 0.0);
  for (const CurveNode& n : nodes)
    EXPECT_LE(std::fabs(n.y), 1.0005);
}

TEST(GustGenerator, NoNodesForAnEmptyReversedOrFaultyRange) {
  Curve curve;
  flat(curve, 1.0);
  const double naN = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Equal ends count as empty and do not give a single node. A rate that is 0, negative or not a
  // number gives nothing either, unlike the endless rate of the next test, which is thinned.
  const struct {
    double start, end, rate;
  } cases[] = {{3.0, 3.0, 2.0},  {5.0, 1.0, 2.0},  {naN, 1.0, 2.0},   {0.0, inf, 2.0},
               {-inf, 0.0, 2.0}, {0.0, 10.0, 0.0}, {0.0, 10.0, -1.0}, {0.0, 10.0, naN}};
  for (const auto& c : cases)
    EXPECT_TRUE(generateGusts(c.start, c.end, curve, params(c.rate, 1.0, 0.5, 0.5), {}).empty())
        << c.start << " " << c.end << " " << c.rate;
}

TEST(GustGenerator, FaultyParametersAndHugeRangesStayBounded) {
  Curve curve;
  flat(curve, 1.0);
  const double naN = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Not-a-number depth, smoothness and pull count as 0; an endless rate and
  // an hour-long range are thinned to the most nodes one range gets.
  const auto odd = generateGusts(0.0, 10.0, curve, GustParams{inf, naN, naN, naN, 3}, {});
  ASSERT_FALSE(odd.empty());
  // A depth taken as 0 leaves no room to move, so the values equal the curve's exactly.
  for (const CurveNode& n : odd)
    EXPECT_EQ(n.y, 1.0);
  // Rate times duration asks for 360000 nodes here.
  EXPECT_LE(generateGusts(0.0, 3600.0, curve, params(100.0, 1.0, 0.5, 0.5), {}).size(),
            std::size_t(MaxGustNodes));
  // Far from 0 the times cannot resolve the steps; the walk still ends.
  const auto far = generateGusts(1e17, 1e17 + 100.0, curve, params(2.0, 1.0, 0.5, 0.5), {});
  // Doubles near 1e17 are 16 apart, so a step of about half a second leaves the time unchanged. At
  // most the two ends of the range can remain.
  EXPECT_LE(far.size(), 2u);
}

TEST(GustGenerator, ACurveValueThatIsNoNumberPullsNowhere) {
  Curve curve;
  // The faulty node belongs to both segments, so the curve has no usable value through most of the
  // range.
  addPoints(curve, {{0.0, 5.0}, {4.0, std::numeric_limits<double>::quiet_NaN()}, {8.0, 5.0}});
  // Full pull leans on the curve's value the most and would spread a not-a-number to the nodes
  // soonest.
  const auto nodes = generateGusts(0.0, 8.0, curve, params(4.0, 1.0, 1.0, 1.0), {0.0, 10.0});
  ASSERT_FALSE(nodes.empty());
  for (const CurveNode& n : nodes)
    for (const double field : {n.x, n.y, n.xIn, n.yIn, n.xOut, n.yOut})
      ASSERT_TRUE(std::isfinite(field)) << n.x;
}

TEST(GustReplace, NothingOutsideARangeBetweenTwoNodesChanges) {
  // The range from the node at 4 s to the one at 6.5 s, whose outer handles
  // shape the segments 2.5-4 s and 6.5-8.5 s.
  struct Case {
    const char* name;
    bool smooth;
    double smoothness;
  };
  // The third case pairs smooth border nodes with smoothness 0, the setting that otherwise yields
  // corners without handles.
  for (const Case& c : {Case{"corners", false, 1.0}, Case{"smooth nodes", true, 1.0},
                        Case{"smooth nodes, no handles made", true, 0.0}}) {
    Curve curve;
    // The handles of each node lie on one line, so the same numbers suit corners and smooth nodes:
    // 80 per second at 4 s (-40 / -0.5 and 32 / 0.4), -50 per second at 6.5 s.
    for (const auto& [x, y, xIn, yIn, xOut, yOut] : {std::tuple{2.5, 700.0, -0.3, 0.0, 0.3, 0.0},
                                                     {4.0, 800.0, -0.5, -40.0, 0.4, 32.0},
                                                     {6.5, 950.0, -0.6, 30.0, 0.667, -33.35},
                                                     {8.5, 600.0, -0.4, 0.0, 0.4, 0.0}}) {
      CurveNode n = node(x, y);
      n.xIn = xIn;
      n.yIn = yIn;
      n.xOut = xOut;
      n.yOut = yOut;
      n.smooth = c.smooth;
      curve.addNode(n);
    }
    const std::vector<CurveNode> before = nodesOf(curve);
    CurveReader reader;
    reader.reset(curve.allNodes());
    // Samples of both outer parts, taken before the replacement and compared in the same order
    // after it.
    std::vector<double> outside;
    for (double t = 2.5; t < 4.0; t += 0.05)
      outside.push_back(reader.valueAt(curve.allNodes(), t));
    for (double t = 6.55; t <= 8.5; t += 0.05)
      outside.push_back(reader.valueAt(curve.allNodes(), t));

    const auto nodes = generateGusts(4.0, 6.5, curve, params(3.0, 200.0, c.smoothness, 0.2), {});
    // At least one node must come between the two at the borders, or nothing inside the range
    // would change.
    ASSERT_GE(nodes.size(), 3u) << c.name;
    replaceNodesInRange(curve, 4.0, 6.5, nodes);
    const std::vector<CurveNode> after = nodesOf(curve);
    EXPECT_EQ(after.front(), before.front()) << c.name;
    EXPECT_EQ(after.back(), before.back()) << c.name;
    // The nodes at 2.5 s and 8.5 s lie outside the range, so the border nodes are the second and
    // the last but one.
    const CurveNode& first = after[1];
    const CurveNode& last = after[after.size() - 2];
    // The incoming handle shapes the segment before the range and must stay. The outgoing one
    // belongs to the replaced part and may change.
    EXPECT_EQ((std::tuple{first.x, first.y, first.xIn, first.yIn}),
              (std::tuple{4.0, 800.0, -0.5, -40.0}))
        << c.name;
    EXPECT_EQ((std::tuple{last.x, last.y, last.xOut, last.yOut}),
              (std::tuple{6.5, 950.0, 0.667, -33.35}))
        << c.name;
    // Two handles lie on one line when their cross products agree: on a slope of 80, an xOut of
    // 0.2 has a yOut of 16, and 16 * -0.5 equals 0.2 * -40. The tolerance absorbs the rounding to
    // thousandths.
    if (c.smooth) {
      // The handles into the range stay on the line of those outside it.
      EXPECT_NEAR(first.yOut * first.xIn, first.xOut * first.yIn, 0.05) << c.name;
      EXPECT_NEAR(last.yIn * last.xOut, last.xIn * last.yOut, 0.05) << c.name;
    }
    // The node list has changed, so the reader has to start afresh.
    reader.reset(curve.allNodes());
    // Runs on through both loops. They must step exactly as the sampling loops did, or times and
    // samples would no longer match.
    std::size_t k = 0;
    for (double t = 2.5; t < 4.0; t += 0.05)
      EXPECT_DOUBLE_EQ(reader.valueAt(curve.allNodes(), t), outside[k++]) << c.name << " " << t;
    for (double t = 6.55; t <= 8.5; t += 0.05)
      EXPECT_DOUBLE_EQ(reader.valueAt(curve.allNodes(), t), outside[k++]) << c.name << " " << t;
  }
}

TEST(GustReplace, ReplacesTheRangeAsOneUndoStep) {
  UndoManager history;
  Curve curve;
  // Set before the nodes are added, so that adding them is recorded as the first step.
  curve.undoManager = &history;
  addPoints(curve, {{0.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 4.0}, {6.0, 6.0}});
  CurveSelection selection(curve);
  selection.select(1);
  selection.select(3);
  // Closes the first step; otherwise undoing the replacement would take the five nodes away as
  // well.
  history.endStep();
  const std::vector<CurveNode> before = nodesOf(curve);

  const std::vector<CurveNode> incoming{node(2.0, 9.0), node(2.5, 8.0), node(3.5, 7.0),
                                        node(4.0, 6.5)};
  // Both ends belong to the range: the nodes at 2, 3 and 4 s go and four come, which makes 5 - 3 +
  // 4 = 6.
  replaceNodesInRange(curve, 2.0, 4.0, incoming);
  history.endStep();
  const std::vector<CurveNode> after = nodesOf(curve);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after.front(), before.front());
  EXPECT_EQ(after.back(), before.back());
  for (std::size_t k = 0; k < incoming.size(); ++k)
    EXPECT_EQ(after[k + 1], incoming[k]) << k;
  // One step for adding the nodes and one for the whole replacement, however many records it took.
  EXPECT_EQ(history.undoCount(), 2);

  history.undo();
  EXPECT_EQ(nodesOf(curve), before);
  EXPECT_EQ(selection.indices(), (std::vector<int>{1, 3})); // the replaced nodes as they went
  history.redo();
  EXPECT_EQ(nodesOf(curve), after);
}

} // namespace quellora
