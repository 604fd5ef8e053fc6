// Evaluation of a curve over time through its two cursors.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "curve/Curve.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

struct TSweepCase {
  const char* Name;
  std::vector<std::pair<double, double>> Points; // nodes with zero-length handles
  std::vector<std::pair<double, double>> Sweep;  // (time, expected value) after a reset
};

void PrintTo(const TSweepCase& Case, std::ostream* Out) {
  *Out << Case.Name;
}

class CurveSweep : public ::testing::TestWithParam<TSweepCase> {};

TEST_P(CurveSweep, AnswersEachTimeOnBothCursors) {
  Curve C;
  for (const auto& [X, Y] : GetParam().Points)
    C.addNode(Node(X, Y));
  for (int Cursor = 0; Cursor < Curve::CursorCount; ++Cursor) {
    C.resetCursor(Cursor);
    for (const auto& [T, Expected] : GetParam().Sweep)
      EXPECT_NEAR(C.valueAt(Cursor, T), Expected, 1e-9) << "cursor " << Cursor << " time " << T;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurveSweep,
    ::testing::Values(
        // A straight segment repeated with period 1: the last node's time
        // already answers the first node's value.
        TSweepCase{
            "LineRepeats", {{0, 0}, {1, 10}}, {{0, 0}, {0.5, 5}, {1, 0}, {1.5, 5}, {2.25, 2.5}}},
        TSweepCase{"FirstCallWrapsOnce", {{1, 0}, {3, 10}}, {{4, 5}}},
        TSweepCase{"BeforeFirstNodeAndAcrossWraps",
                   {{1, 0}, {3, 10}},
                   {{0.5, 0}, {2, 5}, {3, 0}, {4, 5}, {5, 0}, {8.5, 7.5}}},
        TSweepCase{"OneNode", {{2, 7}}, {{0, 7}, {5, 7}, {100, 7}}},
        TSweepCase{"AllNodesAtOneTime", {{1, 3}, {1, 4}, {1, 5}}, {{0, 3}, {1, 3}, {2, 3}}},
        TSweepCase{"ThreeSegments",
                   {{0, 0}, {1, 10}, {2, 0}, {3, 30}},
                   {{0.5, 5}, {1.5, 5}, {2.5, 15}, {3.5, 5}, {7.5, 5}}},
        // The cursor never searches back: an earlier time gets the value of
        // the node starting the current segment.
        TSweepCase{"EarlierTimeAnswersSegmentStart",
                   {{0, 0}, {2, 10}, {4, 20}, {6, 30}, {8, 40}},
                   {{5, 25}, {1, 20}}},
        // After a reset the first segment starts at -1 s.
        TSweepCase{
            "FirstNodeValueUntilMinusOneSecond", {{-5, 0}, {5, 10}}, {{-3, 0}, {-1, 4}, {0, 5}}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CurveEval, RepetitionUsesLoopOffsetOfWholePeriods) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}});
  C.resetCursor(1);
  EXPECT_EQ(C.period(), 1.0);
  EXPECT_DOUBLE_EQ(C.valueAt(1, 1.5), 5.0);
  EXPECT_EQ(C.cursorState(1).loopOffset, 1.0);
  EXPECT_EQ(C.cursorState(1).segIndex, 0);
}

TEST(CurveEval, PeriodIsTakenOnlyByReset) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}});
  EXPECT_EQ(C.valueAt(0, 0.5), 0.0); // never reset: period 0
  C.resetCursor(0);
  EXPECT_DOUBLE_EQ(C.valueAt(0, 0.5), 5.0);
  C.addNode(Node(2, 0));
  EXPECT_EQ(C.period(), 1.0);
  C.resetCursor(1); // either cursor's reset takes the period for both
  EXPECT_EQ(C.period(), 2.0);
}

TEST(CurveEval, SameTimeTwiceIsAnsweredFromTheCache) {
  Curve C;
  AddPoints(C, {{0, 0}, {4, 8}});
  C.resetCursor(0);
  const double First = C.valueAt(0, 2.0);
  EXPECT_EQ(C.cursorState(0).lastTime, 2.0);
  C.nodes(1).y = 100; // a fresh computation would see this
  EXPECT_EQ(C.valueAt(0, 2.0), First);
  C.resetCursor(0);
  EXPECT_NE(C.valueAt(0, 2.0), First);
}

TEST(CurveEval, CursorsAreIndependent) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}, {2, 20}, {3, 30}});
  C.resetCursor(0);
  C.resetCursor(1);
  EXPECT_DOUBLE_EQ(C.valueAt(0, 2.5), 25.0);
  EXPECT_DOUBLE_EQ(C.valueAt(1, 0.5), 5.0);
  EXPECT_EQ(C.cursorState(0).segIndex, 2);
  EXPECT_EQ(C.cursorState(1).segIndex, 0);
}

// The value along a segment solved by bisection on the time coordinate.
double ReferenceValue(const CurveNode& N, const CurveNode& M, double T) {
  const double W = M.x - N.x;
  const double H = M.y - N.y;
  const double A = N.xOut, B = N.yOut, P = M.xIn + W, Q = M.yIn + H;
  const auto Bezier = [](double P1, double P2, double P3, double S) {
    const double R = 1 - S;
    return 3 * R * R * S * P1 + 3 * R * S * S * P2 + S * S * S * P3;
  };
  double Lo = 0, Hi = 1;
  for (int I = 0; I < 200; ++I) {
    const double Mid = (Lo + Hi) / 2;
    (Bezier(A, P, W, Mid) < T - N.x ? Lo : Hi) = Mid;
  }
  return N.y + Bezier(B, Q, H, (Lo + Hi) / 2);
}

TEST(CurveEval, NewtonSolvesCurvedSegments) {
  Curve C;
  C.addNode(Node(0, 0, 0, 0, 0.6, 0));
  C.addNode(Node(1, 1, -0.6, 0, 0, 0));
  C.addNode(Node(3, -2, -0.2, 1.5, 0, 0));
  C.resetCursor(0);
  for (int Step = 1; Step < 60; ++Step) {
    const double T = Step * 0.05;
    const int I = T < 1 ? 0 : 1;
    EXPECT_NEAR(C.valueAt(0, T), ReferenceValue(C.nodes(I), C.nodes(I + 1), T), 1e-9)
        << "time " << T;
  }
}

TEST(CurveEval, LongHandlesBendAsIfShortenedToTheSegment) {
  Curve Long, Short;
  Long.addNode(Node(0, 0, 0, 0, 5, 5));
  Long.addNode(Node(1, 0, -4, 2, 0, 0));
  Short.addNode(Node(0, 0, 0, 0, 1, 1));
  Short.addNode(Node(1, 0, -1, 0.5, 0, 0));
  Long.resetCursor(0);
  Short.resetCursor(0);
  for (double T = 0.1; T < 1; T += 0.1)
    EXPECT_EQ(Long.valueAt(0, T), Short.valueAt(0, T)) << "time " << T;
  EXPECT_EQ(Long.nodes(0).xOut, 5.0);
  EXPECT_EQ(Long.nodes(1).xIn, -4.0);
}

TEST(CurveEval, ZeroWidthSegmentJumpsWithoutDividing) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 5}, {1, 10}, {2, 0}});
  C.selectSegment(0, 1);
  EXPECT_EQ(C.valueInSegment(0, 0.5), 5.0);
  EXPECT_EQ(C.valueInSegment(0, 1.0), 5.0);
  EXPECT_EQ(C.valueInSegment(0, 1.0000001), 10.0);
  EXPECT_EQ(C.valueInSegment(0, 1.5), 10.0);
  C.resetCursor(0);
  // Without handles the time coordinate flattens at the segment's ends, so
  // six Newton rounds leave a small error there.
  EXPECT_NEAR(C.valueAt(0, 0.999), 4.995, 1e-4);
  EXPECT_EQ(C.valueAt(0, 1.0), 10.0);
}

TEST(CurveEval, ValueInSegmentClampsToTheEndsWithoutCaching) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}, {2, 30}});
  C.resetCursor(0);
  C.selectSegment(0, 1);
  EXPECT_EQ(C.valueInSegment(0, 0.5), 10.0);
  EXPECT_EQ(C.valueInSegment(0, 2.5), 30.0);
  EXPECT_EQ(C.cursorState(0).lastTime, std::numbers::pi);
  EXPECT_DOUBLE_EQ(C.valueInSegment(0, 1.5), 20.0);
  EXPECT_EQ(C.cursorState(0).lastTime, 1.5);
}

TEST(CurveEval, SelectSegmentIgnoresSegmentsThatDoNotExist) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}, {2, 30}});
  C.resetCursor(0);
  C.selectSegment(0, 0);
  for (const int Bad : {-1, 2, 3}) {
    C.selectSegment(0, Bad);
    EXPECT_EQ(C.cursorState(0).segIndex, 0);
    EXPECT_EQ(C.cursorState(0).segWidth, 1.0);
  }
}

// Degenerate curves and times that must neither hang nor read outside the
// node list.
TEST(CurveEval, EmptyCurveAnswersZero) {
  Curve C;
  C.resetCursor(0);
  EXPECT_EQ(C.valueAt(0, 1.0), 0.0);
  EXPECT_EQ(C.valueInSegment(0, 1.0), 0.0);
}

TEST(CurveEval, ValueInSegmentOfATimeThatIsNoNumberAnswersTheSegmentStart) {
  Curve C;
  AddPoints(C, {{0, 3}, {1, 10}});
  C.resetCursor(0);
  EXPECT_EQ(C.valueInSegment(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
  C.selectSegment(0, 0);
  EXPECT_EQ(C.valueInSegment(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
}

TEST(CurveEval, NodesOutOfOrderAnswerFirstValue) {
  Curve C;
  AddPoints(C, {{2, 5}, {1, 0}});
  C.resetCursor(0);
  EXPECT_LT(C.period(), 0.0);
  EXPECT_EQ(C.valueAt(0, 3.0), 5.0);
}

TEST(CurveEval, NonFiniteTimesAnswerFirstValue) {
  Curve C;
  AddPoints(C, {{0, 3}, {1, 10}});
  C.resetCursor(0);
  EXPECT_EQ(C.valueAt(0, std::numeric_limits<double>::infinity()), 3.0);
  EXPECT_EQ(C.valueAt(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
  EXPECT_DOUBLE_EQ(C.valueAt(0, 0.5), 6.5);
}

TEST(CurveEval, TinyPeriodFarAheadEndsPromptly) {
  Curve C;
  AddPoints(C, {{0, 0}, {1e-9, 1}});
  C.resetCursor(1);
  for (const double T : {1000.0, 1e9, 1e300}) {
    const double V = C.valueAt(1, T);
    EXPECT_GE(V, 0.0) << T;
    EXPECT_LE(V, 1.0) << T;
  }
}

// A time too far out for the loop offset to place it on a segment (the
// period below the offset's resolution) reads the same however often it is
// read, with block-end reads between: the left and right copy of a filter
// read each block start in turn through one cursor and must agree.
TEST(CurveEval, ATimeBeyondResolutionReadsTheSameEachTime) {
  const struct {
    const char* Name;
    std::vector<std::pair<double, double>> Points;
    double time;
  } Cases[] = {
      {"steps at one time, far out",
       {{1, 1}, {1, 1}, {1, 1}, {1, 0}, {1, 1}, {2, 1}},
       8.4592580910658734e18},
      {"a period of a second, far out", {{0, 0}, {0.5, 7}, {1, 3}}, 1e17},
      {"a tiny period", {{0, -6}, {1e-20, 0}, {1e-20, 5}, {2e-20, 3}}, 1.0},
      // The offset reaches these times, but a segment's start, rounded at
      // their magnitude, falls on the time itself: the steps at one time
      // look passed to every read.
      {"steps at one time, a period the offset resolves",
       {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 5}, {2, 1}, {466, 1}},
       8.4592580910658573e17},
      {"steps at one time and at the next, a period the offset resolves",
       {{1, 0}, {1, 1}, {1, 0}, {1, 2}, {2, 1}, {2, 1}, {7, 0}},
       25000000714413784.0},
  };
  for (const auto& Case : Cases) {
    Curve C;
    for (const auto& [X, Y] : Case.Points)
      C.addNode(Node(X, Y));
    C.resetCursor(1);
    const double First = C.valueAt(1, Case.time);
    for (int read = 0; read < 2 * static_cast<int>(Case.Points.size()); ++read) {
      C.valueInSegment(1, Case.time + 0.01);
      EXPECT_EQ(C.valueAt(1, Case.time), First) << Case.Name << ", read " << read;
    }
  }
}

TEST(CurveEval, CursorOnDeletedSegmentStartsOver) {
  Curve C;
  AddPoints(C, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}});
  C.resetCursor(0);
  EXPECT_DOUBLE_EQ(C.valueAt(0, 3.5), 35.0);
  C.deleteNode(4);
  C.deleteNode(3);
  const double V = C.valueAt(0, 3.6);
  EXPECT_GE(V, 0.0);
  EXPECT_LE(V, 20.0);
}

// Cursor 0 on one thread and cursor 1 on another see exactly what a single
// thread sees: evaluation writes nothing the cursors share.
TEST(CurveEval, TwoThreadsOnTwoCursorsMatchOneThread) {
  Curve C;
  for (int I = 0; I < 50; ++I)
    C.addNode(Node(I * 0.37, std::sin(I) * 10, -0.1, 0.5, 0.15, -0.5, true));
  std::vector<double> Times;
  for (double T = -0.5; T < 40; T += 0.0123)
    Times.push_back(T);
  std::vector<double> Expected;
  C.resetCursor(0);
  for (const double T : Times)
    Expected.push_back(C.valueAt(0, T));

  const auto Sweep = [&](int Cursor, int& Mismatches) {
    for (int Round = 0; Round < 40; ++Round) {
      C.resetCursor(Cursor);
      for (std::size_t I = 0; I < Times.size(); ++I)
        if (C.valueAt(Cursor, Times[I]) != Expected[I])
          ++Mismatches;
    }
  };
  int Mismatches0 = 0, Mismatches1 = 0;
  std::thread Window(Sweep, 0, std::ref(Mismatches0));
  std::thread Audio(Sweep, 1, std::ref(Mismatches1));
  Window.join();
  Audio.join();
  EXPECT_EQ(Mismatches0, 0);
  EXPECT_EQ(Mismatches1, 0);
}

// Curves read together give the values, bit for bit, and leave the cursor
// states that one read per curve gives, including segments whose time
// cubic is flat at an end (zero-length handles) and handles longer than
// their segment.
TEST(CurveEval, ValuesInSegmentEqualOneReadPerCurve) {
  Curve Smooth, Steep, Lines, Empty;
  for (int I = 0; I < 30; ++I) {
    Smooth.addNode(Node(I * 0.41, std::sin(I) * 900, -0.13, 40.0 * I, 0.2, -35.0 * I, true));
    Steep.addNode(Node(I * 0.29, (I % 3) * 7.5, 0.0, 3.0, 0.0, -2.0));
    Lines.addNode(Node(I * 0.35, -I * 0.25, -0.9, 1.0, 0.8, 4.0));
  }
  Curve* Together[] = {&Smooth, &Steep, &Empty};
  Curve* Alone[] = {&Lines};
  for (Curve* C : {&Smooth, &Steep, &Lines, &Empty})
    for (int Cursor = 0; Cursor < Curve::CursorCount; ++Cursor)
      C->resetCursor(Cursor);
  const auto Expect = [](Curve* const* Curves, int count, double time) {
    double Values[Curve::MaxBatch];
    for (int K = 0; K < count; ++K)
      Curves[K]->valueAt(0, time - 0.01);
    Curve::valuesInSegment(Curves, count, 0, time, Values);
    for (int K = 0; K < count; ++K) {
      Curves[K]->valueAt(1, time - 0.01);
      const double One = Curves[K]->valueInSegment(1, time);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(Values[K]), std::bit_cast<std::uint64_t>(One))
          << "curve " << K << " of " << count << " at " << time;
      EXPECT_EQ(Curves[K]->cursorState(0).lastValue, Curves[K]->cursorState(1).lastValue);
      EXPECT_EQ(Curves[K]->cursorState(0).lastTime, Curves[K]->cursorState(1).lastTime);
    }
  };
  for (double T = 0.0; T < 11.0; T += 0.01) {
    Expect(Together, 3, T);
    Expect(Together, 2, T);
    Expect(Alone, 1, T);
  }
  EXPECT_THROW(Curve::valuesInSegment(Together, 4, 0, 0.0, nullptr), std::out_of_range);
}

} // namespace

} // namespace quellora
