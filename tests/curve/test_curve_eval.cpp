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

struct SweepCase {
  const char* name;
  std::vector<std::pair<double, double>> points; // nodes with zero-length handles
  std::vector<std::pair<double, double>> sweep;  // (time, expected value) after a reset
};

void PrintTo(const SweepCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class CurveSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CurveSweep, AnswersEachTimeOnBothCursors) {
  Curve c;
  for (const auto& [x, y] : GetParam().points)
    c.addNode(node(x, y));
  for (int cursor = 0; cursor < Curve::CursorCount; ++cursor) {
    c.resetCursor(cursor);
    for (const auto& [t, expected] : GetParam().sweep)
      EXPECT_NEAR(c.valueAt(cursor, t), expected, 1e-9) << "cursor " << cursor << " time " << t;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurveSweep,
    ::testing::Values(
        // A straight segment repeated with period 1: the last node's time
        // already answers the first node's value.
        SweepCase{
            "LineRepeats", {{0, 0}, {1, 10}}, {{0, 0}, {0.5, 5}, {1, 0}, {1.5, 5}, {2.25, 2.5}}},
        SweepCase{"FirstCallWrapsOnce", {{1, 0}, {3, 10}}, {{4, 5}}},
        SweepCase{"BeforeFirstNodeAndAcrossWraps",
                  {{1, 0}, {3, 10}},
                  {{0.5, 0}, {2, 5}, {3, 0}, {4, 5}, {5, 0}, {8.5, 7.5}}},
        SweepCase{"OneNode", {{2, 7}}, {{0, 7}, {5, 7}, {100, 7}}},
        SweepCase{"AllNodesAtOneTime", {{1, 3}, {1, 4}, {1, 5}}, {{0, 3}, {1, 3}, {2, 3}}},
        SweepCase{"ThreeSegments",
                  {{0, 0}, {1, 10}, {2, 0}, {3, 30}},
                  {{0.5, 5}, {1.5, 5}, {2.5, 15}, {3.5, 5}, {7.5, 5}}},
        // The cursor never searches back: an earlier time gets the value of
        // the node starting the current segment.
        SweepCase{"EarlierTimeAnswersSegmentStart",
                  {{0, 0}, {2, 10}, {4, 20}, {6, 30}, {8, 40}},
                  {{5, 25}, {1, 20}}},
        // After a reset the first segment starts at -1 s.
        SweepCase{
            "FirstNodeValueUntilMinusOneSecond", {{-5, 0}, {5, 10}}, {{-3, 0}, {-1, 4}, {0, 5}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CurveEval, RepetitionUsesLoopOffsetOfWholePeriods) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}});
  c.resetCursor(1);
  EXPECT_EQ(c.period(), 1.0);
  EXPECT_DOUBLE_EQ(c.valueAt(1, 1.5), 5.0);
  EXPECT_EQ(c.cursorState(1).loopOffset, 1.0);
  EXPECT_EQ(c.cursorState(1).segIndex, 0);
}

TEST(CurveEval, PeriodIsTakenOnlyByReset) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}});
  EXPECT_EQ(c.valueAt(0, 0.5), 0.0); // never reset: period 0
  c.resetCursor(0);
  EXPECT_DOUBLE_EQ(c.valueAt(0, 0.5), 5.0);
  c.addNode(node(2, 0));
  EXPECT_EQ(c.period(), 1.0);
  c.resetCursor(1); // either cursor's reset takes the period for both
  EXPECT_EQ(c.period(), 2.0);
}

TEST(CurveEval, SameTimeTwiceIsAnsweredFromTheCache) {
  Curve c;
  addPoints(c, {{0, 0}, {4, 8}});
  c.resetCursor(0);
  const double first = c.valueAt(0, 2.0);
  EXPECT_EQ(c.cursorState(0).lastTime, 2.0);
  c.nodes(1).y = 100; // a fresh computation would see this
  EXPECT_EQ(c.valueAt(0, 2.0), first);
  c.resetCursor(0);
  EXPECT_NE(c.valueAt(0, 2.0), first);
}

TEST(CurveEval, CursorsAreIndependent) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}, {2, 20}, {3, 30}});
  c.resetCursor(0);
  c.resetCursor(1);
  EXPECT_DOUBLE_EQ(c.valueAt(0, 2.5), 25.0);
  EXPECT_DOUBLE_EQ(c.valueAt(1, 0.5), 5.0);
  EXPECT_EQ(c.cursorState(0).segIndex, 2);
  EXPECT_EQ(c.cursorState(1).segIndex, 0);
}

// The value along a segment solved by bisection on the time coordinate.
double referenceValue(const CurveNode& n, const CurveNode& m, double t) {
  const double w = m.x - n.x;
  const double h = m.y - n.y;
  const double a = n.xOut, b = n.yOut, p = m.xIn + w, q = m.yIn + h;
  const auto bezier = [](double p1, double p2, double p3, double s) {
    const double r = 1 - s;
    return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s * p3;
  };
  double lo = 0, hi = 1;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (bezier(a, p, w, mid) < t - n.x ? lo : hi) = mid;
  }
  return n.y + bezier(b, q, h, (lo + hi) / 2);
}

TEST(CurveEval, NewtonSolvesCurvedSegments) {
  Curve c;
  c.addNode(node(0, 0, 0, 0, 0.6, 0));
  c.addNode(node(1, 1, -0.6, 0, 0, 0));
  c.addNode(node(3, -2, -0.2, 1.5, 0, 0));
  c.resetCursor(0);
  for (int step = 1; step < 60; ++step) {
    const double t = step * 0.05;
    const int i = t < 1 ? 0 : 1;
    EXPECT_NEAR(c.valueAt(0, t), referenceValue(c.nodes(i), c.nodes(i + 1), t), 1e-9)
        << "time " << t;
  }
}

TEST(CurveEval, LongHandlesBendAsIfShortenedToTheSegment) {
  Curve longHandles, shortHandles;
  longHandles.addNode(node(0, 0, 0, 0, 5, 5));
  longHandles.addNode(node(1, 0, -4, 2, 0, 0));
  shortHandles.addNode(node(0, 0, 0, 0, 1, 1));
  shortHandles.addNode(node(1, 0, -1, 0.5, 0, 0));
  longHandles.resetCursor(0);
  shortHandles.resetCursor(0);
  for (double t = 0.1; t < 1; t += 0.1)
    EXPECT_EQ(longHandles.valueAt(0, t), shortHandles.valueAt(0, t)) << "time " << t;
  EXPECT_EQ(longHandles.nodes(0).xOut, 5.0);
  EXPECT_EQ(longHandles.nodes(1).xIn, -4.0);
}

TEST(CurveEval, ZeroWidthSegmentJumpsWithoutDividing) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 5}, {1, 10}, {2, 0}});
  c.selectSegment(0, 1);
  EXPECT_EQ(c.valueInSegment(0, 0.5), 5.0);
  EXPECT_EQ(c.valueInSegment(0, 1.0), 5.0);
  EXPECT_EQ(c.valueInSegment(0, 1.0000001), 10.0);
  EXPECT_EQ(c.valueInSegment(0, 1.5), 10.0);
  c.resetCursor(0);
  // Without handles the time coordinate flattens at the segment's ends, so
  // six Newton rounds leave a small error there.
  EXPECT_NEAR(c.valueAt(0, 0.999), 4.995, 1e-4);
  EXPECT_EQ(c.valueAt(0, 1.0), 10.0);
}

TEST(CurveEval, ValueInSegmentClampsToTheEndsWithoutCaching) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}, {2, 30}});
  c.resetCursor(0);
  c.selectSegment(0, 1);
  EXPECT_EQ(c.valueInSegment(0, 0.5), 10.0);
  EXPECT_EQ(c.valueInSegment(0, 2.5), 30.0);
  EXPECT_EQ(c.cursorState(0).lastTime, std::numbers::pi);
  EXPECT_DOUBLE_EQ(c.valueInSegment(0, 1.5), 20.0);
  EXPECT_EQ(c.cursorState(0).lastTime, 1.5);
}

TEST(CurveEval, SelectSegmentIgnoresSegmentsThatDoNotExist) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}, {2, 30}});
  c.resetCursor(0);
  c.selectSegment(0, 0);
  for (const int bad : {-1, 2, 3}) {
    c.selectSegment(0, bad);
    EXPECT_EQ(c.cursorState(0).segIndex, 0);
    EXPECT_EQ(c.cursorState(0).segWidth, 1.0);
  }
}

// Degenerate curves and times that must neither hang nor read outside the
// node list.
TEST(CurveEval, EmptyCurveAnswersZero) {
  Curve c;
  c.resetCursor(0);
  EXPECT_EQ(c.valueAt(0, 1.0), 0.0);
  EXPECT_EQ(c.valueInSegment(0, 1.0), 0.0);
}

TEST(CurveEval, ValueInSegmentOfATimeThatIsNoNumberAnswersTheSegmentStart) {
  Curve c;
  addPoints(c, {{0, 3}, {1, 10}});
  c.resetCursor(0);
  EXPECT_EQ(c.valueInSegment(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
  c.selectSegment(0, 0);
  EXPECT_EQ(c.valueInSegment(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
}

TEST(CurveEval, NodesOutOfOrderAnswerFirstValue) {
  Curve c;
  addPoints(c, {{2, 5}, {1, 0}});
  c.resetCursor(0);
  EXPECT_LT(c.period(), 0.0);
  EXPECT_EQ(c.valueAt(0, 3.0), 5.0);
}

TEST(CurveEval, NonFiniteTimesAnswerFirstValue) {
  Curve c;
  addPoints(c, {{0, 3}, {1, 10}});
  c.resetCursor(0);
  EXPECT_EQ(c.valueAt(0, std::numeric_limits<double>::infinity()), 3.0);
  EXPECT_EQ(c.valueAt(0, std::numeric_limits<double>::quiet_NaN()), 3.0);
  EXPECT_DOUBLE_EQ(c.valueAt(0, 0.5), 6.5);
}

TEST(CurveEval, TinyPeriodFarAheadEndsPromptly) {
  Curve c;
  addPoints(c, {{0, 0}, {1e-9, 1}});
  c.resetCursor(1);
  for (const double t : {1000.0, 1e9, 1e300}) {
    const double v = c.valueAt(1, t);
    EXPECT_GE(v, 0.0) << t;
    EXPECT_LE(v, 1.0) << t;
  }
}

// A time too far out for the loop offset to place it on a segment (the
// period below the offset's resolution) reads the same however often it is
// read, with block-end reads between: the left and right copy of a filter
// read each block start in turn through one cursor and must agree.
TEST(CurveEval, ATimeBeyondResolutionReadsTheSameEachTime) {
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> points;
    double time;
  } cases[] = {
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
  for (const auto& testCase : cases) {
    Curve c;
    for (const auto& [x, y] : testCase.points)
      c.addNode(node(x, y));
    c.resetCursor(1);
    const double first = c.valueAt(1, testCase.time);
    for (int read = 0; read < 2 * static_cast<int>(testCase.points.size()); ++read) {
      c.valueInSegment(1, testCase.time + 0.01);
      EXPECT_EQ(c.valueAt(1, testCase.time), first) << testCase.name << ", read " << read;
    }
  }
}

TEST(CurveEval, CursorOnDeletedSegmentStartsOver) {
  Curve c;
  addPoints(c, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}});
  c.resetCursor(0);
  EXPECT_DOUBLE_EQ(c.valueAt(0, 3.5), 35.0);
  c.deleteNode(4);
  c.deleteNode(3);
  const double v = c.valueAt(0, 3.6);
  EXPECT_GE(v, 0.0);
  EXPECT_LE(v, 20.0);
}

// Cursor 0 on one thread and cursor 1 on another see exactly what a single
// thread sees: evaluation writes nothing the cursors share.
TEST(CurveEval, TwoThreadsOnTwoCursorsMatchOneThread) {
  Curve c;
  for (int i = 0; i < 50; ++i)
    c.addNode(node(i * 0.37, std::sin(i) * 10, -0.1, 0.5, 0.15, -0.5, true));
  std::vector<double> times;
  for (double t = -0.5; t < 40; t += 0.0123)
    times.push_back(t);
  std::vector<double> expected;
  c.resetCursor(0);
  for (const double t : times)
    expected.push_back(c.valueAt(0, t));

  const auto sweep = [&](int cursor, int& mismatches) {
    for (int round = 0; round < 40; ++round) {
      c.resetCursor(cursor);
      for (std::size_t i = 0; i < times.size(); ++i)
        if (c.valueAt(cursor, times[i]) != expected[i])
          ++mismatches;
    }
  };
  int mismatches0 = 0, mismatches1 = 0;
  std::thread window(sweep, 0, std::ref(mismatches0));
  std::thread audio(sweep, 1, std::ref(mismatches1));
  window.join();
  audio.join();
  EXPECT_EQ(mismatches0, 0);
  EXPECT_EQ(mismatches1, 0);
}

// Curves read together give the values, bit for bit, and leave the cursor
// states that one read per curve gives, including segments whose time
// cubic is flat at an end (zero-length handles) and handles longer than
// their segment.
TEST(CurveEval, ValuesInSegmentEqualOneReadPerCurve) {
  Curve smooth, steep, lines, empty;
  for (int i = 0; i < 30; ++i) {
    smooth.addNode(node(i * 0.41, std::sin(i) * 900, -0.13, 40.0 * i, 0.2, -35.0 * i, true));
    steep.addNode(node(i * 0.29, (i % 3) * 7.5, 0.0, 3.0, 0.0, -2.0));
    lines.addNode(node(i * 0.35, -i * 0.25, -0.9, 1.0, 0.8, 4.0));
  }
  Curve* together[] = {&smooth, &steep, &empty};
  Curve* alone[] = {&lines};
  for (Curve* c : {&smooth, &steep, &lines, &empty})
    for (int cursor = 0; cursor < Curve::CursorCount; ++cursor)
      c->resetCursor(cursor);
  const auto expect = [](Curve* const* curves, int count, double time) {
    double values[Curve::MaxBatch];
    for (int k = 0; k < count; ++k)
      curves[k]->valueAt(0, time - 0.01);
    Curve::valuesInSegment(curves, count, 0, time, values);
    for (int k = 0; k < count; ++k) {
      curves[k]->valueAt(1, time - 0.01);
      const double one = curves[k]->valueInSegment(1, time);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(values[k]), std::bit_cast<std::uint64_t>(one))
          << "curve " << k << " of " << count << " at " << time;
      EXPECT_EQ(curves[k]->cursorState(0).lastValue, curves[k]->cursorState(1).lastValue);
      EXPECT_EQ(curves[k]->cursorState(0).lastTime, curves[k]->cursorState(1).lastTime);
    }
  };
  for (double t = 0.0; t < 11.0; t += 0.01) {
    expect(together, 3, t);
    expect(together, 2, t);
    expect(alone, 1, t);
  }
  EXPECT_THROW(Curve::valuesInSegment(together, 4, 0, 0.0, nullptr), std::out_of_range);
}

} // namespace

} // namespace quellora
