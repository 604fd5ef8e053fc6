// Evaluation of a curve over time through readers of its nodes.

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
#include "curve/CurveReader.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Two readers of one curve, as a render and the window have them.
constexpr int ReaderCount = 2;

struct SweepCase {
  const char* name;
  std::vector<std::pair<double, double>> points; // nodes with zero-length handles
  std::vector<std::pair<double, double>> sweep;  // (time, expected value) after a reset
};

void PrintTo(const SweepCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

class CurveSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CurveSweep, AnswersEachTimeOnTwoReaders) {
  Curve c;
  CurveReader r[ReaderCount];
  for (const auto& [x, y] : GetParam().points)
    c.addNode(node(x, y));
  for (int cursor = 0; cursor < ReaderCount; ++cursor) {
    r[cursor].reset(c.allNodes());
    for (const auto& [t, expected] : GetParam().sweep)
      EXPECT_NEAR(r[cursor].valueAt(c.allNodes(), t), expected, 1e-9)
          << "reader " << cursor << " time " << t;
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
        // The reader never searches back: an earlier time gets the value of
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
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}});
  r[1].reset(c.allNodes());
  EXPECT_EQ(r[1].period(), 1.0);
  EXPECT_DOUBLE_EQ(r[1].valueAt(c.allNodes(), 1.5), 5.0);
  EXPECT_EQ(r[1].cursor().loopOffset, 1.0);
  EXPECT_EQ(r[1].cursor().segIndex, 0);
}

TEST(CurveEval, PeriodIsTakenOnlyByReset) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}});
  EXPECT_EQ(r[0].valueAt(c.allNodes(), 0.5), 0.0); // never reset: period 0
  r[0].reset(c.allNodes());
  EXPECT_DOUBLE_EQ(r[0].valueAt(c.allNodes(), 0.5), 5.0);
  c.addNode(node(2, 0));
  EXPECT_EQ(r[0].period(), 1.0);
  r[1].reset(c.allNodes()); // each reader takes the period at its own reset
  EXPECT_EQ(r[1].period(), 2.0);
  EXPECT_EQ(r[0].period(), 1.0);
  EXPECT_DOUBLE_EQ(r[0].valueAt(c.allNodes(), 1.5), 5.0);
  EXPECT_DOUBLE_EQ(r[1].valueAt(c.allNodes(), 1.5), 5.0);
  EXPECT_DOUBLE_EQ(r[1].valueAt(c.allNodes(), 2.5), 5.0);
}

TEST(CurveEval, SameTimeTwiceIsAnsweredFromTheCache) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {4, 8}});
  r[0].reset(c.allNodes());
  const double first = r[0].valueAt(c.allNodes(), 2.0);
  EXPECT_EQ(r[0].cursor().lastTime, 2.0);
  c.nodes(1).y = 100; // a fresh computation would see this
  EXPECT_EQ(r[0].valueAt(c.allNodes(), 2.0), first);
  r[0].reset(c.allNodes());
  EXPECT_NE(r[0].valueAt(c.allNodes(), 2.0), first);
}

TEST(CurveEval, ReadersAreIndependent) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}, {2, 20}, {3, 30}});
  r[0].reset(c.allNodes());
  r[1].reset(c.allNodes());
  EXPECT_DOUBLE_EQ(r[0].valueAt(c.allNodes(), 2.5), 25.0);
  EXPECT_DOUBLE_EQ(r[1].valueAt(c.allNodes(), 0.5), 5.0);
  EXPECT_EQ(r[0].cursor().segIndex, 2);
  EXPECT_EQ(r[1].cursor().segIndex, 0);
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
  CurveReader r[ReaderCount];
  c.addNode(node(0, 0, 0, 0, 0.6, 0));
  c.addNode(node(1, 1, -0.6, 0, 0, 0));
  c.addNode(node(3, -2, -0.2, 1.5, 0, 0));
  r[0].reset(c.allNodes());
  for (int step = 1; step < 60; ++step) {
    const double t = step * 0.05;
    const int i = t < 1 ? 0 : 1;
    EXPECT_NEAR(r[0].valueAt(c.allNodes(), t), referenceValue(c.nodes(i), c.nodes(i + 1), t), 1e-9)
        << "time " << t;
  }
}

TEST(CurveEval, LongHandlesBendAsIfShortenedToTheSegment) {
  Curve longHandles, shortHandles;
  longHandles.addNode(node(0, 0, 0, 0, 5, 5));
  longHandles.addNode(node(1, 0, -4, 2, 0, 0));
  shortHandles.addNode(node(0, 0, 0, 0, 1, 1));
  shortHandles.addNode(node(1, 0, -1, 0.5, 0, 0));
  CurveReader longReader, shortReader;
  longReader.reset(longHandles.allNodes());
  shortReader.reset(shortHandles.allNodes());
  for (double t = 0.1; t < 1; t += 0.1)
    EXPECT_EQ(longReader.valueAt(longHandles.allNodes(), t),
              shortReader.valueAt(shortHandles.allNodes(), t))
        << "time " << t;
  EXPECT_EQ(longHandles.nodes(0).xOut, 5.0);
  EXPECT_EQ(longHandles.nodes(1).xIn, -4.0);
}

TEST(CurveEval, ZeroWidthSegmentJumpsWithoutDividing) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 5}, {1, 10}, {2, 0}});
  r[0].selectSegment(c.allNodes(), 1);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 0.5), 5.0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 1.0), 5.0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 1.0000001), 10.0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 1.5), 10.0);
  r[0].reset(c.allNodes());
  // Without handles the time coordinate flattens at the segment's ends, so
  // six Newton rounds leave a small error there.
  EXPECT_NEAR(r[0].valueAt(c.allNodes(), 0.999), 4.995, 1e-4);
  EXPECT_EQ(r[0].valueAt(c.allNodes(), 1.0), 10.0);
}

TEST(CurveEval, ValueInSegmentClampsToTheEndsWithoutCaching) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}, {2, 30}});
  r[0].reset(c.allNodes());
  r[0].selectSegment(c.allNodes(), 1);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 0.5), 10.0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 2.5), 30.0);
  EXPECT_EQ(r[0].cursor().lastTime, std::numbers::pi);
  EXPECT_DOUBLE_EQ(r[0].valueInSegment(c.allNodes(), 1.5), 20.0);
  EXPECT_EQ(r[0].cursor().lastTime, 1.5);
}

TEST(CurveEval, SelectSegmentIgnoresSegmentsThatDoNotExist) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}, {2, 30}});
  r[0].reset(c.allNodes());
  r[0].selectSegment(c.allNodes(), 0);
  for (const int bad : {-1, 2, 3}) {
    r[0].selectSegment(c.allNodes(), bad);
    EXPECT_EQ(r[0].cursor().segIndex, 0);
    EXPECT_EQ(r[0].cursor().segWidth, 1.0);
  }
}

// Degenerate curves and times that must neither hang nor read outside the
// node list.
TEST(CurveEval, EmptyCurveAnswersZero) {
  Curve c;
  CurveReader r[ReaderCount];
  r[0].reset(c.allNodes());
  EXPECT_EQ(r[0].valueAt(c.allNodes(), 1.0), 0.0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), 1.0), 0.0);
}

TEST(CurveEval, ValueInSegmentOfATimeThatIsNoNumberAnswersTheSegmentStart) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 3}, {1, 10}});
  r[0].reset(c.allNodes());
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), std::numeric_limits<double>::quiet_NaN()), 3.0);
  r[0].selectSegment(c.allNodes(), 0);
  EXPECT_EQ(r[0].valueInSegment(c.allNodes(), std::numeric_limits<double>::quiet_NaN()), 3.0);
}

TEST(CurveEval, NodesOutOfOrderAnswerFirstValue) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{2, 5}, {1, 0}});
  r[0].reset(c.allNodes());
  EXPECT_LT(r[0].period(), 0.0);
  EXPECT_EQ(r[0].valueAt(c.allNodes(), 3.0), 5.0);
}

TEST(CurveEval, NonFiniteTimesAnswerFirstValue) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 3}, {1, 10}});
  r[0].reset(c.allNodes());
  EXPECT_EQ(r[0].valueAt(c.allNodes(), std::numeric_limits<double>::infinity()), 3.0);
  EXPECT_EQ(r[0].valueAt(c.allNodes(), std::numeric_limits<double>::quiet_NaN()), 3.0);
  EXPECT_DOUBLE_EQ(r[0].valueAt(c.allNodes(), 0.5), 6.5);
}

TEST(CurveEval, TinyPeriodFarAheadEndsPromptly) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1e-9, 1}});
  r[1].reset(c.allNodes());
  for (const double t : {1000.0, 1e9, 1e300}) {
    const double v = r[1].valueAt(c.allNodes(), t);
    EXPECT_GE(v, 0.0) << t;
    EXPECT_LE(v, 1.0) << t;
  }
}

// A time too far out for the loop offset to place it on a segment (the
// period below the offset's resolution) reads the same however often it is
// read, with block-end reads between: the left and right copy of a filter
// read each block start in turn and must agree.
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
    CurveReader r[ReaderCount];
    for (const auto& [x, y] : testCase.points)
      c.addNode(node(x, y));
    r[1].reset(c.allNodes());
    const double first = r[1].valueAt(c.allNodes(), testCase.time);
    for (int read = 0; read < 2 * static_cast<int>(testCase.points.size()); ++read) {
      r[1].valueInSegment(c.allNodes(), testCase.time + 0.01);
      EXPECT_EQ(r[1].valueAt(c.allNodes(), testCase.time), first)
          << testCase.name << ", read " << read;
    }
  }
}

TEST(CurveEval, ReaderOnDeletedSegmentStartsOver) {
  Curve c;
  CurveReader r[ReaderCount];
  addPoints(c, {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}});
  r[0].reset(c.allNodes());
  EXPECT_DOUBLE_EQ(r[0].valueAt(c.allNodes(), 3.5), 35.0);
  c.deleteNode(4);
  c.deleteNode(3);
  const double v = r[0].valueAt(c.allNodes(), 3.6);
  EXPECT_GE(v, 0.0);
  EXPECT_LE(v, 20.0);
}

// A reader on one thread and another on another see exactly what a single
// thread sees: reading writes nothing the readers share.
TEST(CurveEval, TwoThreadsOnTwoReadersMatchOneThread) {
  Curve c;
  CurveReader r[ReaderCount];
  for (int i = 0; i < 50; ++i)
    c.addNode(node(i * 0.37, std::sin(i) * 10, -0.1, 0.5, 0.15, -0.5, true));
  std::vector<double> times;
  for (double t = -0.5; t < 40; t += 0.0123)
    times.push_back(t);
  std::vector<double> expected;
  r[0].reset(c.allNodes());
  for (const double t : times)
    expected.push_back(r[0].valueAt(c.allNodes(), t));

  const auto sweep = [&](int cursor, int& mismatches) {
    for (int round = 0; round < 40; ++round) {
      r[cursor].reset(c.allNodes());
      for (std::size_t i = 0; i < times.size(); ++i)
        if (r[cursor].valueAt(c.allNodes(), times[i]) != expected[i])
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

// Curves read together give the values, bit for bit, and leave the reader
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
  // Each curve has a reader read in a batch and one read alone.
  struct Pair {
    Curve* curve;
    CurveReader batched, single;
  };
  Pair pairs[] = {{&smooth, {}, {}}, {&steep, {}, {}}, {&empty, {}, {}}, {&lines, {}, {}}};
  for (Pair& p : pairs) {
    p.batched.reset(p.curve->allNodes());
    p.single.reset(p.curve->allNodes());
  }
  const auto expect = [](Pair* batch, int count, double time) {
    CurveRead reads[CurveReader::MaxBatch];
    double values[CurveReader::MaxBatch];
    for (int k = 0; k < count; ++k) {
      batch[k].batched.valueAt(batch[k].curve->allNodes(), time - 0.01);
      reads[k] = {&batch[k].batched, batch[k].curve->allNodes()};
    }
    CurveReader::valuesInSegment(reads, count, time, values);
    for (int k = 0; k < count; ++k) {
      const CurveNodes nodes = batch[k].curve->allNodes();
      batch[k].single.valueAt(nodes, time - 0.01);
      const double one = batch[k].single.valueInSegment(nodes, time);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(values[k]), std::bit_cast<std::uint64_t>(one))
          << "curve " << k << " of " << count << " at " << time;
      EXPECT_EQ(batch[k].batched.cursor().lastValue, batch[k].single.cursor().lastValue);
      EXPECT_EQ(batch[k].batched.cursor().lastTime, batch[k].single.cursor().lastTime);
    }
  };
  for (double t = 0.0; t < 11.0; t += 0.01) {
    expect(pairs, 3, t);
    expect(pairs, 2, t);
    expect(pairs + 3, 1, t);
  }
  CurveRead four[4] = {};
  EXPECT_THROW(CurveReader::valuesInSegment(four, 4, 0.0, nullptr), std::out_of_range);
}

// A reader keeps no reference to the nodes: an immutable copy of them, as
// a render's snapshot holds, reads exactly as the curve does, and many
// readers read one curve at once, each where its own sweep stands.
TEST(CurveEval, ReadersOfACopyOfTheNodesMatchTheCurve) {
  Curve c;
  for (int i = 0; i < 40; ++i)
    c.addNode(node(i * 0.23, std::cos(i) * 50, -0.07, 3.0, 0.09, -3.0, true));
  const std::vector<CurveNode> frozen(c.allNodes().begin(), c.allNodes().end());
  const CurveNodes copy{frozen};
  constexpr int Readers = 5;
  CurveReader onCurve[Readers], onCopy[Readers];
  for (int k = 0; k < Readers; ++k) {
    onCurve[k].reset(c.allNodes());
    onCopy[k].reset(copy);
  }
  for (int step = 0; step < 3000; ++step)
    for (int k = 0; k < Readers; ++k) {
      const double t = step * 0.01 * (k + 1) - 0.3;
      const double a = onCurve[k].valueAt(c.allNodes(), t);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a),
                std::bit_cast<std::uint64_t>(onCopy[k].valueAt(copy, t)))
          << "reader " << k << " at " << t;
      ASSERT_EQ(a, curveValueAt(c, t)) << "reader " << k << " at " << t;
    }
}

} // namespace

} // namespace quellora
