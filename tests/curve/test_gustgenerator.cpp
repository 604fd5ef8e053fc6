// The generated gusts: their random numbers, the walk's nodes and the
// replacement of a range of a curve as one undo step.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/dpGustGenerator.h"
#include "curve/dpUndo.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Tests GenerateGusts, which walks over a time range and returns curve nodes scattered around a
// mean curve, together with its random source and ReplaceNodesInRange, which puts such nodes into
// a curve. Most tests build a curve with Flat or AddPoints, generate over it and check bounds,
// order and spacing instead of exact numbers. One test pins exact nodes for a fixed seed, so a
// change of the walk's arithmetic or of its order of draws shows there first. The last test covers
// the way back through the undo history.
TdGustParams Params(double Rate, double Depth, double Smoothness, double Pull,
                    std::uint64_t Seed = 7) {
  TdGustParams P;
  P.Rate = Rate;
  P.Depth = Depth;
  P.Smoothness = Smoothness;
  P.Pull = Pull;
  P.Seed = Seed;
  return P;
}

// A curve holding Value everywhere.
void Flat(TdCurve& Curve, double Value) {
  AddPoints(Curve, {{0.0, Value}, {100.0, Value}});
}

// Times, values and handles are rounded to 0.001. The scaled number is compared with a small
// tolerance because a decimal such as 2.762 has no exact binary form.
bool OnQuantum(double X) {
  return std::fabs(X * 1000.0 - std::nearbyint(X * 1000.0)) < 1e-6;
}

} // namespace

TEST(GustRandom, IsSplitMix64) {
  // The first outputs of SplitMix64 from state 0.
  TdGustRandom Random(0);
  EXPECT_EQ(Random.Next(), 0xE220A8397B1DCDAFULL);
  EXPECT_EQ(Random.Next(), 0x6E789E6AA1B965F4ULL);
}

TEST(GustRandom, UniformAndBellStayInTheirRanges) {
  TdGustRandom Random(12345);
  // Bell should have mean 0 and variance 1. With 20000 draws the mean's standard error is about
  // 0.007, so the tolerance of 0.05 leaves ample room, and the fixed seed makes the outcome
  // repeatable.
  double Sum = 0.0, Squares = 0.0;
  constexpr int N = 20000;
  for (int I = 0; I < N; ++I) {
    const double U = Random.Uniform();
    ASSERT_GE(U, -1.0);
    ASSERT_LT(U, 1.0);
    const double B = Random.Bell();
    ASSERT_GE(B, -3.0);
    ASSERT_LT(B, 3.0);
    Sum += B;
    Squares += B * B;
  }
  EXPECT_NEAR(Sum / N, 0.0, 0.05);
  EXPECT_NEAR(Squares / N, 1.0, 0.05);
}

TEST(GustGenerator, SameSeedAndParametersGiveTheSameNodes) {
  TdCurve Curve;
  AddPoints(Curve, {{0.0, 1000.0}, {10.0, 3000.0}});
  const TdGustParams P = Params(2.0, 400.0, 0.7, 0.4, 42);
  const auto A = GenerateGusts(1.0, 9.0, Curve, P, {0.0, 22050.0});
  const auto B = GenerateGusts(1.0, 9.0, Curve, P, {0.0, 22050.0});
  EXPECT_EQ(A, B);
  // Pinned: any change of the generator or of the walk shows here.
  ASSERT_EQ(A.size(), 18u);
  // The walk starts on the curve: 1000 plus 200 per second gives 1200 at 1 s.
  EXPECT_EQ(A[0], Node(1.0, 1200.0, -0.145, 0.0, 0.145, 0.0, true));
  // Both handles lie on one tangent: 96.489 / 0.098 and 62.029 / 0.063 are both about 984.6 per
  // second.
  EXPECT_EQ(A[4], Node(2.762, 1651.792, -0.098, -96.489, 0.063, 62.029, true));
  EXPECT_EQ(A[9].Y, 1761.767);
  EXPECT_EQ(A[17].X, 9.0);
  EXPECT_EQ(A[17].Y, 2668.819);
  // No negative zeros, which a file would show as "-0".
  for (const TdCurveNode& N : A)
    EXPECT_FALSE(std::signbit(N.YIn) && N.YIn == 0.0) << N.X;
}

TEST(GustGenerator, DifferentSeedsGiveDifferentWalks) {
  TdCurve Curve;
  Flat(Curve, 500.0);
  const auto A = GenerateGusts(0.0, 20.0, Curve, Params(3.0, 100.0, 0.5, 0.3, 1), {});
  const auto B = GenerateGusts(0.0, 20.0, Curve, Params(3.0, 100.0, 0.5, 0.3, 2), {});
  ASSERT_FALSE(A.empty());
  EXPECT_NE(A, B);
}

TEST(GustGenerator, RateGivesAboutRateTimesDurationNodes) {
  TdCurve Curve;
  Flat(Curve, 0.0);
  for (const double Rate : {0.5, 2.0, 8.0, 40.0}) {
    const double Duration = 60.0;
    const auto Nodes = GenerateGusts(5.0, 5.0 + Duration, Curve, Params(Rate, 1.0, 0.5, 0.5), {});
    // The steps are random, so the count may be off by a tenth, plus 2 for the ends of the range:
    // 30 nodes give or take 5 at rate 0.5, 2400 give or take 242 at rate 40.
    EXPECT_NEAR(double(Nodes.size()), Rate * Duration, 0.1 * Rate * Duration + 2.0) << Rate;
  }
}

TEST(GustGenerator, NodesSpanTheRangeInAscendingQuantizedTimes) {
  TdCurve Curve;
  Flat(Curve, 10.0);
  // End is off the 0.001 grid on purpose. The last node has to be rounded down to 12.345, as the
  // nearest grid time, 12.346, would lie past the range.
  const double Start = 2.0, End = 12.3456;
  const auto Nodes = GenerateGusts(Start, End, Curve, Params(5.0, 3.0, 1.0, 0.2), {});
  ASSERT_GE(Nodes.size(), 2u);
  EXPECT_EQ(Nodes.front().X, Start);
  EXPECT_LE(Nodes.back().X, End);
  EXPECT_NEAR(Nodes.back().X, End, 0.001);
  for (std::size_t K = 0; K < Nodes.size(); ++K) {
    const TdCurveNode& N = Nodes[K];
    if (K > 0) {
      // Strictly later: two nodes rounded to the same time would fail here.
      EXPECT_GT(N.X, Nodes[K - 1].X) << K;
    }
    for (const double Field : {N.X, N.Y, N.XIn, N.YIn, N.XOut, N.YOut})
      EXPECT_TRUE(OnQuantum(Field)) << K << " " << Field;
    // Handles are offsets from their node, so the incoming one points back in time and the
    // outgoing one forward.
    EXPECT_LE(N.XIn, 0.0) << K;
    EXPECT_GE(N.XOut, 0.0) << K;
    EXPECT_FALSE(N.Selected) << K;
  }
}

// Whatever the pull, the walk's departure from its mean stays within the
// depth: on a flat curve that mean is the curve's value.
TEST(GustGenerator, DepthBoundsTheExcursion) {
  TdCurve Curve;
  Flat(Curve, 100.0);
  for (const double Pull : {0.0, 0.3, 1.0})
    for (const double Depth : {0.0, 5.0, 50.0}) {
      // The upper bound alone would also pass for a walk that never moves, so the widest departure
      // must reach 0.4 of the depth, 20 for a depth of 50. At depth 0 both checks meet at 0.
      double Widest = 0.0;
      for (const TdCurveNode& N :
           GenerateGusts(0.0, 60.0, Curve, Params(4.0, Depth, 0.5, Pull), {})) {
        // The extra 0.0005 is half a quantum, the most that rounding a value to 0.001 can add.
        EXPECT_LE(std::fabs(N.Y - 100.0), Depth + 0.0005) << Pull << " " << Depth;
        Widest = std::max(Widest, std::fabs(N.Y - 100.0));
      }
      // The walk does use its room.
      EXPECT_GE(Widest, 0.4 * Depth) << Pull << " " << Depth;
    }
}

TEST(GustGenerator, FullPullTracksTheCurveAndNoPullStaysAtTheStart) {
  // A rise of 1000 over 10 s, far more than the depth.
  TdCurve Curve;
  AddPoints(Curve, {{0.0, 1000.0}, {10.0, 2000.0}, {20.0, 2000.0}});
  const auto Ramp = [](double T) { return 1000.0 + 100.0 * std::min(T, 10.0); };
  // With full pull the mean is the curve itself, so the bound moves along with the ramp, around
  // 1500 at 5 s.
  for (const TdCurveNode& N : GenerateGusts(0.0, 10.0, Curve, Params(4.0, 50.0, 0.5, 1.0), {}))
    EXPECT_LE(std::fabs(N.Y - Ramp(N.X)), 50.0005) << N.X;
  // With no pull the mean stays at the starting value, even where the curve has climbed 1000 above
  // it.
  for (const TdCurveNode& N : GenerateGusts(0.0, 10.0, Curve, Params(4.0, 50.0, 0.5, 0.0), {}))
    EXPECT_LE(std::fabs(N.Y - 1000.0), 50.0005) << N.X;
}

TEST(GustGenerator, ValuesAndSegmentsStayWithinTheLimits) {
  // A bandwidth curve near its top, a depth far beyond the room left.
  TdCurve Curve;
  Flat(Curve, 95.0);
  // A depth of 40 around 95 would reach 135, so the upper limit has to hold the walk back.
  const TdValueLimits Limits{0.0, 99.0};
  const auto Nodes = GenerateGusts(0.0, 30.0, Curve, Params(6.0, 40.0, 1.0, 0.5), Limits);
  ASSERT_FALSE(Nodes.empty());
  TdCurve Result;
  for (const TdCurveNode& N : Nodes) {
    EXPECT_GE(N.Y, Limits.Lowest);
    EXPECT_LE(N.Y, Limits.Highest);
    Result.AddNode(N);
  }
  // Between the nodes too: the tangents make no overshoot.
  Result.ResetCursor(0);
  // Steps of 0.01 s put about 17 samples between neighbouring nodes at 6 nodes per second, enough
  // to see a bulge in a segment.
  for (double T = 0.0; T < 30.0; T += 0.01) {
    const double V = Result.ValueAt(0, T);
    ASSERT_GE(V, Limits.Lowest - 0.001) << T;
    ASSERT_LE(V, Limits.Highest + 0.001) << T;
  }
}

TEST(GustGenerator, SmoothnessSetsTheHandles) {
  TdCurve Curve;
  Flat(Curve, 0.0);
  for (const TdCurveNode& N : GenerateGusts(0.0, 10.0, Curve, Params(3.0, 10.0, 0.0, 0.5), {})) {
    EXPECT_EQ(N.XIn, 0.0);
    EXPECT_EQ(N.YIn, 0.0);
    EXPECT_EQ(N.XOut, 0.0);
    EXPECT_EQ(N.YOut, 0.0);
    EXPECT_FALSE(N.Smooth);
  }
  const auto Smooth = GenerateGusts(0.0, 10.0, Curve, Params(3.0, 10.0, 1.0, 0.5), {});
  ASSERT_GE(Smooth.size(), 3u);
  // The first and last nodes are left out, since each has a neighbour on one side only.
  for (std::size_t K = 1; K + 1 < Smooth.size(); ++K) {
    const TdCurveNode& N = Smooth[K];
    EXPECT_TRUE(N.Smooth);
    // A third of the way to each neighbour, up to the quantum.
    EXPECT_NEAR(-N.XIn, (N.X - Smooth[K - 1].X) / 3.0, 0.001) << K;
    EXPECT_NEAR(N.XOut, (Smooth[K + 1].X - N.X) / 3.0, 0.001) << K;
  }
}

TEST(GustGenerator, AnEmptyCurveIsTakenAsZero) {
  const TdCurve Curve;
  const auto Nodes = GenerateGusts(0.0, 5.0, Curve, Params(2.0, 1.0, 0.5, 1.0), {});
  ASSERT_FALSE(Nodes.empty());
  EXPECT_EQ(Nodes.front().Y, 0.0);
  for (const TdCurveNode& N : Nodes)
    EXPECT_LE(std::fabs(N.Y), 1.0005);
}

TEST(GustGenerator, NoNodesForAnEmptyReversedOrFaultyRange) {
  TdCurve Curve;
  Flat(Curve, 1.0);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  // Five faulty ranges, then three faulty rates over a good range. An infinite rate is not among
  // them: it does give nodes, as the next test shows.
  const struct {
    double Start, End, Rate;
  } Cases[] = {{3.0, 3.0, 2.0},  {5.0, 1.0, 2.0},  {NaN, 1.0, 2.0},   {0.0, Inf, 2.0},
               {-Inf, 0.0, 2.0}, {0.0, 10.0, 0.0}, {0.0, 10.0, -1.0}, {0.0, 10.0, NaN}};
  for (const auto& C : Cases)
    EXPECT_TRUE(GenerateGusts(C.Start, C.End, Curve, Params(C.Rate, 1.0, 0.5, 0.5), {}).empty())
        << C.Start << " " << C.End << " " << C.Rate;
}

TEST(GustGenerator, FaultyParametersAndHugeRangesStayBounded) {
  TdCurve Curve;
  Flat(Curve, 1.0);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const double Inf = std::numeric_limits<double>::infinity();
  // Not-a-number depth, smoothness and pull count as 0; an endless rate and
  // an hour-long range are thinned to the most nodes one range gets.
  const auto Odd = GenerateGusts(0.0, 10.0, Curve, TdGustParams{Inf, NaN, NaN, NaN, 3}, {});
  ASSERT_FALSE(Odd.empty());
  // Depth counts as 0, so the walk cannot leave the flat curve.
  for (const TdCurveNode& N : Odd)
    EXPECT_EQ(N.Y, 1.0);
  EXPECT_LE(GenerateGusts(0.0, 3600.0, Curve, Params(100.0, 1.0, 0.5, 0.5), {}).size(),
            std::size_t(MaxGustNodes));
  // Far from 0 the times cannot resolve the steps; the walk still ends.
  const auto Far = GenerateGusts(1e17, 1e17 + 100.0, Curve, Params(2.0, 1.0, 0.5, 0.5), {});
  // Near 1e17 neighbouring doubles are 16 apart, so adding a step of about half a second leaves
  // the time unchanged. A loop that waited for the time to pass End would never finish.
  EXPECT_LE(Far.size(), 2u);
}

TEST(GustGenerator, ACurveValueThatIsNoNumberPullsNowhere) {
  TdCurve Curve;
  AddPoints(Curve, {{0.0, 5.0}, {4.0, std::numeric_limits<double>::quiet_NaN()}, {8.0, 5.0}});
  const auto Nodes = GenerateGusts(0.0, 8.0, Curve, Params(4.0, 1.0, 1.0, 1.0), {0.0, 10.0});
  ASSERT_FALSE(Nodes.empty());
  // One NaN added to the walk's running value would spread to the nodes after it, so each field of
  // each node is checked.
  for (const TdCurveNode& N : Nodes)
    for (const double Field : {N.X, N.Y, N.XIn, N.YIn, N.XOut, N.YOut})
      ASSERT_TRUE(std::isfinite(Field)) << N.X;
}

TEST(GustReplace, ReplacesTheRangeAsOneUndoStep) {
  TdUndoManager History;
  TdCurve Curve;
  // The history is attached before the points are added, so building and selecting form the first
  // undo step, closed by EndStep.
  Curve.UndoManager = &History;
  AddPoints(Curve, {{0.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {4.0, 4.0}, {6.0, 6.0}});
  Curve.SelectNode(1);
  Curve.SelectNode(3);
  History.EndStep();
  const std::vector<TdCurveNode> Before = NodesOf(Curve);

  const std::vector<TdCurveNode> New{Node(2.0, 9.0), Node(2.5, 8.0), Node(3.5, 7.0),
                                     Node(4.0, 6.5)};
  ReplaceNodesInRange(Curve, 2.0, 4.0, New);
  History.EndStep();
  const std::vector<TdCurveNode> After = NodesOf(Curve);
  // Both ends of the range are included: the old nodes at 2, 3 and 4 go and four new ones come, 5
  // - 3 + 4 = 6.
  ASSERT_EQ(After.size(), 6u);
  EXPECT_EQ(After.front(), Before.front());
  EXPECT_EQ(After.back(), Before.back());
  for (std::size_t K = 0; K < New.size(); ++K)
    EXPECT_EQ(After[K + 1], New[K]) << K;
  // One step for the setup and one for the whole replacement, however many nodes it removed and
  // added.
  EXPECT_EQ(History.UndoCount(), 2);

  History.Undo();
  EXPECT_EQ(NodesOf(Curve), Before);
  // The two selected nodes were among those replaced, so undo has to restore the selection count
  // along with the nodes.
  EXPECT_EQ(Curve.SelCount(), 2);
  History.Redo();
  EXPECT_EQ(NodesOf(Curve), After);
}

} // namespace quellora
