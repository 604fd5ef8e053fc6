// The generated gusts: their random numbers, the walk's nodes and the
// replacement of a range of a curve as one undo step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/GustGenerator.h"
#include "curve/Undo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

GustParams Params(double Rate, double Depth, double Smoothness, double Pull,
                  std::uint64_t Seed = 7) {
  GustParams P;
  P.rate = Rate;
  P.depth = Depth;
  P.smoothness = Smoothness;
  P.pull = Pull;
  P.seed = Seed;
  return P;
}

// A curve holding Value everywhere.
void Flat(Curve& curve, double value) {
  AddPoints(curve, {{0.0, value}, {100.0, value}});
}

bool OnQuantum(double X) {
  return std::fabs(X * 1000.0 - std::nearbyint(X * 1000.0)) < 1e-6;
}

} // namespace

TEST(GustRandom, IsSplitMix64) {
  // The first outputs of SplitMix64 from state 0.
  GustRandom Random(0);
  EXPECT_EQ(Random.next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(Random.next(), 0x6E789E6AA1B965F4ULL);
}

TEST(GustRandom, UniformAndBellStayInTheirRanges) {
  GustRandom Random(12345);
  double Sum = 0.0, Squares = 0.0;
  constexpr int N = 20000;
  for (int I = 0; I < N; ++I) {
    const double U = Random.uniform();
    ASSERT_GE(U, -1.0);
    ASSERT_LT(U, 1.0);
    const double B = Random.bell();
    ASSERT_GE(B, -3.0);
    ASSERT_LT(B, 3.0);
    Sum += B;
    Squares += B * B;
  }
  EXPECT_NEAR(Sum / N, 0.0, 0.05);
  EXPECT_NEAR(Squares / N, 1.0, 0.05);
}

TEST(GustGenerator, SameSeedAndParametersGiveTheSameNodes) {
  Curve curve;
  AddPoints(curve, {{0.0, 1000.0}, {10.0, 3000.0}});
  const GustParams P = Params(2.0, 400.0, 0.7, 0.4, 42);
  const auto A = generateGusts(1.0, 9.0, curve, P, {0.0, 22050.0});
  const auto B = generateGusts(1.0, 9.0, curve, P, {0.0, 22050.0});
  EXPECT_EQ(A, B);
  // Pinned: any change of the generator or of the walk shows here.
  ASSERT_EQ(A.size(), 18u);
  EXPECT_EQ(A[0], Node(1.0, 1200.0, -0.145, 0.0, 0.145, 0.0, true));
  EXPECT_EQ(A[4], Node(2.762, 1651.792, -0.098, -96.489, 0.063, 62.029, true));
  EXPECT_EQ(A[9].y, 1761.767);
  EXPECT_EQ(A[17].x, 9.0);
  EXPECT_EQ(A[17].y, 2668.819);
  // No negative zeros, which a file would show as "-0".
  for (const CurveNode& N : A)
    EXPECT_FALSE(std::signbit(N.yIn) && N.yIn == 0.0) << N.x;
}

TEST(GustGenerator, DifferentSeedsGiveDifferentWalks) {
  Curve curve;
  Flat(curve, 500.0);
  const auto A = generateGusts(0.0, 20.0, curve, Params(3.0, 100.0, 0.5, 0.3, 1), {});
  const auto B = generateGusts(0.0, 20.0, curve, Params(3.0, 100.0, 0.5, 0.3, 2), {});
  ASSERT_FALSE(A.empty());
  EXPECT_NE(A, B);
}

TEST(GustGenerator, RateGivesAboutRateTimesDurationNodes) {
  Curve curve;
  Flat(curve, 0.0);
  for (const double Rate : {0.5, 2.0, 8.0, 40.0}) {
    const double Duration = 60.0;
    const auto Nodes = generateGusts(5.0, 5.0 + Duration, curve, Params(Rate, 1.0, 0.5, 0.5), {});
    EXPECT_NEAR(double(Nodes.size()), Rate * Duration, 0.1 * Rate * Duration + 2.0) << Rate;
  }
}

TEST(GustGenerator, NodesSpanTheRangeInAscendingQuantizedTimes) {
  Curve curve;
  Flat(curve, 10.0);
  const double Start = 2.0, End = 12.3456;
  const auto Nodes = generateGusts(Start, End, curve, Params(5.0, 3.0, 1.0, 0.2), {});
  ASSERT_GE(Nodes.size(), 2u);
  EXPECT_EQ(Nodes.front().x, Start);
  EXPECT_LE(Nodes.back().x, End);
  EXPECT_NEAR(Nodes.back().x, End, 0.001);
  for (std::size_t K = 0; K < Nodes.size(); ++K) {
    const CurveNode& N = Nodes[K];
    if (K > 0) {
      EXPECT_GT(N.x, Nodes[K - 1].x) << K;
    }
    for (const double field : {N.x, N.y, N.xIn, N.yIn, N.xOut, N.yOut})
      EXPECT_TRUE(OnQuantum(field)) << K << " " << field;
    EXPECT_LE(N.xIn, 0.0) << K;
    EXPECT_GE(N.xOut, 0.0) << K;
    EXPECT_FALSE(N.selected) << K;
  }
}

// Whatever the pull, the walk's departure from its mean stays within the
// depth: on a flat curve that mean is the curve's value.
TEST(GustGenerator, DepthBoundsTheExcursion) {
  Curve curve;
  Flat(curve, 100.0);
  for (const double Pull : {0.0, 0.3, 1.0})
    for (const double Depth : {0.0, 5.0, 50.0}) {
      double Widest = 0.0;
      for (const CurveNode& N :
           generateGusts(0.0, 60.0, curve, Params(4.0, Depth, 0.5, Pull), {})) {
        EXPECT_LE(std::fabs(N.y - 100.0), Depth + 0.0005) << Pull << " " << Depth;
        Widest = std::max(Widest, std::fabs(N.y - 100.0));
      }
      // The walk does use its room.
      EXPECT_GE(Widest, 0.4 * Depth) << Pull << " " << Depth;
    }
}

TEST(GustGenerator, FullPullTracksTheCurveAndNoPullStaysAtTheStart) {
  // A rise of 1000 over 10 s, far more than the depth.
  Curve curve;
  AddPoints(curve, {{0.0, 1000.0}, {10.0, 2000.0}, {20.0, 2000.0}});
  const auto Ramp = [](double T) { return 1000.0 + 100.0 * std::min(T, 10.0); };
  for (const CurveNode& N : generateGusts(0.0, 10.0, curve, Params(4.0, 50.0, 0.5, 1.0), {}))
    EXPECT_LE(std::fabs(N.y - Ramp(N.x)), 50.0005) << N.x;
  for (const CurveNode& N : generateGusts(0.0, 10.0, curve, Params(4.0, 50.0, 0.5, 0.0), {}))
    EXPECT_LE(std::fabs(N.y - 1000.0), 50.0005) << N.x;
}

TEST(GustGenerator, ValuesAndSegmentsStayWithinTheLimits) {
  // A bandwidth curve near its top, a depth far beyond the room left.
  Curve curve;
  Flat(curve, 95.0);
  const ValueLimits Limits{0.0, 99.0};
  const auto Nodes = generateGusts(0.0, 30.0, curve, Params(6.0, 40.0, 1.0, 0.5), Limits);
  ASSERT_FALSE(Nodes.empty());
  Curve Result;
  for (const CurveNode& N : Nodes) {
    EXPECT_GE(N.y, Limits.lowest);
    EXPECT_LE(N.y, Limits.highest);
    Result.addNode(N);
  }
  // Between the nodes too: the tangents make no overshoot.
  Result.resetCursor(0);
  for (double T = 0.0; T < 30.0; T += 0.01) {
    const double V = Result.valueAt(0, T);
    ASSERT_GE(V, Limits.lowest - 0.001) << T;
    ASSERT_LE(V, Limits.highest + 0.001) << T;
  }
}

TEST(GustGenerator, SmoothnessSetsTheHandles) {
  Curve curve;
  Flat(curve, 0.0);
  for (const CurveNode& N : generateGusts(0.0, 10.0, curve, Params(3.0, 10.0, 0.0, 0.5), {})) {
    EXPECT_EQ(N.xIn, 0.0);
    EXPECT_EQ(N.yIn, 0.0);
    EXPECT_EQ(N.xOut, 0.0);
    EXPECT_EQ(N.yOut, 0.0);
    EXPECT_FALSE(N.smooth);
  }
  const auto Smooth = generateGusts(0.0, 10.0, curve, Params(3.0, 10.0, 1.0, 0.5), {});
  ASSERT_GE(Smooth.size(), 3u);
  for (std::size_t K = 1; K + 1 < Smooth.size(); ++K) {
    const CurveNode& N = Smooth[K];
    EXPECT_TRUE(N.smooth);
    // A third of the way to each neighbour, up to the quantum.
    EXPECT_NEAR(-N.xIn, (N.x - Smooth[K - 1].x) / 3.0, 0.001) << K;
    EXPECT_NEAR(N.xOut, (Smooth[K + 1].x - N.x) / 3.0, 0.001) << K;
  }
}

TEST(GustGenerator, AnEmptyCurveIsTakenAsZero) {
  const Curve curve;
  const auto Nodes = generateGusts(0.0, 5.0, curve, Params(2.0, 1.0, 0.5, 1.0), {});
  ASSERT_FALSE(Nodes.empty());
  EXPECT_EQ(Nodes.front().y, 0.0);
  for (const CurveNode& N : Nodes)
    EXPECT_LE(std::fabs(N.y), 1.0005);
}

TEST(GustGenerator, NoNodesForAnEmptyReversedOrFaultyRange) {
  Curve curve;
  Flat(curve, 1.0);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  const struct {
    double Start, End, Rate;
  } Cases[] = {{3.0, 3.0, 2.0},  {5.0, 1.0, 2.0},  {NaN, 1.0, 2.0},   {0.0, Inf, 2.0},
               {-Inf, 0.0, 2.0}, {0.0, 10.0, 0.0}, {0.0, 10.0, -1.0}, {0.0, 10.0, NaN}};
  for (const auto& C : Cases)
    EXPECT_TRUE(generateGusts(C.Start, C.End, curve, Params(C.Rate, 1.0, 0.5, 0.5), {}).empty())
        << C.Start << " " << C.End << " " << C.Rate;
}

TEST(GustGenerator, FaultyParametersAndHugeRangesStayBounded) {
  Curve curve;
  Flat(curve, 1.0);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  // Not-a-number depth, smoothness and pull count as 0; an endless rate and
  // an hour-long range are thinned to the most nodes one range gets.
  const auto Odd = generateGusts(0.0, 10.0, curve, GustParams{Inf, NaN, NaN, NaN, 3}, {});
  ASSERT_FALSE(Odd.empty());
  for (const CurveNode& N : Odd)
    EXPECT_EQ(N.y, 1.0);
  EXPECT_LE(generateGusts(0.0, 3600.0, curve, Params(100.0, 1.0, 0.5, 0.5), {}).size(),
            std::size_t(MaxGustNodes));
  // Far from 0 the times cannot resolve the steps; the walk still ends.
  const auto Far = generateGusts(1e17, 1e17 + 100.0, curve, Params(2.0, 1.0, 0.5, 0.5), {});
  EXPECT_LE(Far.size(), 2u);
}

TEST(GustGenerator, ACurveValueThatIsNoNumberPullsNowhere) {
  Curve curve;
  AddPoints(curve, {{0.0, 5.0}, {4.0, std::numeric_limits<double>::quiet_NaN()}, {8.0, 5.0}});
  const auto Nodes = generateGusts(0.0, 8.0, curve, Params(4.0, 1.0, 1.0, 1.0), {0.0, 10.0});
  ASSERT_FALSE(Nodes.empty());
  for (const CurveNode& N : Nodes)
    for (const double field : {N.x, N.y, N.xIn, N.yIn, N.xOut, N.yOut})
      ASSERT_TRUE(std::isfinite(field)) << N.x;
}

TEST(GustReplace, ReplacesTheRangeAsOneUndoStep) {
  UndoManager History;
  Curve curve;
  curve.undoManager = &History;
  AddPoints(curve, {{0.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 4.0}, {6.0, 6.0}});
  curve.selectNode(1);
  curve.selectNode(3);
  History.endStep();
  const std::vector<CurveNode> Before = NodesOf(curve);

  const std::vector<CurveNode> New{Node(2.0, 9.0), Node(2.5, 8.0), Node(3.5, 7.0), Node(4.0, 6.5)};
  replaceNodesInRange(curve, 2.0, 4.0, New);
  History.endStep();
  const std::vector<CurveNode> After = NodesOf(curve);
  ASSERT_EQ(After.size(), 6u);
  EXPECT_EQ(After.front(), Before.front());
  EXPECT_EQ(After.back(), Before.back());
  for (std::size_t K = 0; K < New.size(); ++K)
    EXPECT_EQ(After[K + 1], New[K]) << K;
  EXPECT_EQ(History.undoCount(), 2);

  History.undo();
  EXPECT_EQ(NodesOf(curve), Before);
  EXPECT_EQ(curve.selCount(), 2);
  History.redo();
  EXPECT_EQ(NodesOf(curve), After);
}

} // namespace quellora
