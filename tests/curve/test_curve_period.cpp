// Repetition of a curve after its last node: exact sums of whole periods for
// every curve a sweep can step through, bounded cost for hostile periods.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "curve/CurveText.h"
#include "curve/LoopOffset.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// Two readers of one curve, as a render and the window have them.
constexpr int ReaderCount = 2;

// 64-bit FNV-1a over the bit patterns of the values.
class ValueDigest {
public:
  void add(double v) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int byte = 0; byte < 8; ++byte, bits >>= 8) {
      m_hash ^= bits & 0xFF;
      m_hash *= 0x100000001B3ull;
    }
  }
  std::uint64_t value() const { return m_hash; }

private:
  std::uint64_t m_hash = 0xCBF29CE484222325ull;
};

struct OrdinaryCurve {
  const char* name;
  std::function<void(Curve&)> fill;
  std::uint64_t digest; // of the sweeps below, taken before whole periods were passed at once
};

// Sweeps as playback and drawing make them: from a reset in 10 ms steps, and
// after seeks to odd times, some far ahead of the curve's span.
std::uint64_t sweepDigest(Curve& c) {
  ValueDigest digest;
  CurveReader r[ReaderCount];
  for (int cursor = 0; cursor < ReaderCount; ++cursor) {
    r[cursor].reset(c.allNodes());
    for (int step = -150; step < 3000; ++step)
      digest.add(r[cursor].valueAt(c.allNodes(), step * 0.01));
    for (const double start : {0.123, 57.77, 3600.005, 0.0}) {
      r[cursor].reset(c.allNodes());
      for (int step = 0; step < 200; ++step)
        digest.add(r[cursor].valueAt(c.allNodes(), start + step * 0.0100001));
    }
  }
  return digest.value();
}

const OrdinaryCurve OrdinaryCurves[] = {
    {"Line",
     [](Curve& c) {
       addPoints(c, {{0, 0}, {1, 10}});
     },
     0xBD4511A7DF8254B9ull},
    {"SmoothFifty",
     [](Curve& c) {
       for (int i = 0; i < 50; ++i)
         c.addNode(node(i * 0.37, std::sin(i) * 10, -0.1, 0.5, 0.15, -0.5, true));
     },
     0xCAA25E9F2A26478Dull},
    {"LateStartCurved",
     [](Curve& c) {
       c.addNode(node(1.3, -6, 0, 0, 0.8, 3));
       c.addNode(node(2.9, 4, -0.4, 1, 0.4, -1, true));
       c.addNode(node(7.9, -20, -2, 0, 0, 0));
     },
     0x13A552F1DF9872D9ull},
    {"ShortPeriod",
     [](Curve& c) {
       c.addNode(node(0, 100, 0, 0, 0.002, 50));
       c.addNode(node(0.005, 900, -0.001, 0, 0.001, 0));
       c.addNode(node(0.0123, 100, -0.003, 20, 0, 0));
     },
     0x05D0A2F003780B59ull},
    {"NodesWithinTolerance",
     [](Curve& c) {
       addPoints(c, {{0, 1}, {0.5, 2}, {0.5, 7}, {0.500000005, 3}, {2, 4}, {3.25, -1}});
     },
     0x72B03305C22F610Dull},
    // A seek an hour ahead passes 900 000 periods one by one.
    {"FourMillisecondPeriod",
     [](Curve& c) {
       addPoints(c, {{0, 0}, {0.0016, 1}, {0.004, -1}});
     },
     0x80BC0D205F2449D5ull},
};

TEST(CurvePeriod, OrdinaryCurvesAnswerAsBefore) {
  for (const OrdinaryCurve& testCase : OrdinaryCurves) {
    Curve c;
    testCase.fill(c);
    const std::uint64_t digest = sweepDigest(c);
    EXPECT_EQ(digest, testCase.digest) << testCase.name;
  }
}

// The sum one rounded addition at a time, as the loop of the advance made it.
bool naivePeriods(double& offset, double period, double latest, double time) {
  while (latest <= time - offset + 1e-8) {
    const double next = offset + period;
    if (next == offset)
      return false;
    offset = next;
  }
  return true;
}

TEST(CurvePeriod, PeriodsSummedAtOnceEqualTheSumOneByOne) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int testCase = 0; testCase < 3000; ++testCase) {
    // Periods of every binary order from 2^-50 s to 1 s, some of them short
    // binary fractions whose sums round to ties; offsets starting at zero or
    // at a whole number of periods; up to twenty thousand periods to pass.
    double p = std::ldexp(1.0 + unit(random), -static_cast<int>(random() % 50));
    if (testCase % 3 == 0)
      p = static_cast<double>(random() % 1000 + 1) *
          std::ldexp(1.0, -static_cast<int>(random() % 40));
    const double start = testCase % 2 == 0 ? 0.0 : p * static_cast<double>(random() % 10);
    const double latest = p * (0.3 + 0.7 * unit(random));
    const double time = start + unit(random) * 20000.0 * p;
    double expected = start;
    const bool expectedReached = naivePeriods(expected, p, latest, time);
    double offset = start;
    const bool reached =
        addPeriodsWhile(offset, p, [&](double x) { return latest <= time - x + 1e-8; });
    ASSERT_EQ(offset, expected) << "period " << p << " start " << start << " time " << time;
    ASSERT_EQ(reached, expectedReached) << "period " << p;
  }
}

// Curves whose period is far below the time tolerance or the resolution of
// the times asked for: each call must end after a bounded amount of work and
// answer a value of the curve's range, the same on two readers.
struct HostileCurve {
  const char* name;
  std::function<void(Curve&)> fill;
};

// The amplitude curve of an older-form document without filters.
void readFixture(Curve& c, const char* file) {
  std::ifstream f(std::string(QUELLORA_TEST_DATA) + "/" + file, std::ios::binary);
  ASSERT_TRUE(f) << file;
  std::string filterCount;
  std::getline(f, filterCount);
  loadFromText(c, f);
  ASSERT_GE(c.count(), 2) << file;
}

const HostileCurve HostileCurves[] = {
    {"TinyPeriodFixture", [](Curve& c) { readFixture(c, "tiny_period.crv"); }},
    {"DenormalTimesFixture", [](Curve& c) { readFixture(c, "denormal_times.crv"); }},
    {"SmallestDenormalPeriod",
     [](Curve& c) {
       addPoints(c, {{0, 0}, {4.9e-324, 1}});
     }},
    {"PeriodBelowTolerance",
     [](Curve& c) {
       addPoints(c, {{0, 0}, {3e-12, 1}, {1e-11, 2}});
     }},
    {"NanosecondPeriodFarFromZero",
     [](Curve& c) {
       addPoints(c, {{5000, 0}, {5000 + 1e-9, 1}});
     }},
    {"ManyNodesInATinyPeriod",
     [](Curve& c) {
       for (int i = 0; i < 200; ++i)
         c.addNode(node(i * 1e-22, i % 7));
     }},
};

std::vector<double> hostileTimes() {
  std::vector<double> times;
  for (int step = -20; step < 300; ++step)
    times.push_back(step * 0.01); // a sweep in control steps from before the start
  for (const double t : {3.5, 3600.0, 1e9, 1e300})
    times.push_back(t); // and far ahead
  return times;
}

TEST(CurvePeriod, HostilePeriodsEndPromptlyWithValuesOfTheCurveOnTwoReaders) {
  const std::vector<double> times = hostileTimes();
  for (const HostileCurve& testCase : HostileCurves) {
    Curve c;
    CurveReader r[ReaderCount];
    testCase.fill(c);
    if (HasFatalFailure())
      return;
    double lowest = c.nodes(0).y, highest = lowest;
    for (int i = 1; i < c.count(); ++i) {
      lowest = std::min(lowest, c.nodes(i).y);
      highest = std::max(highest, c.nodes(i).y);
    }
    std::vector<double> answers[ReaderCount];
    for (int cursor = 0; cursor < ReaderCount; ++cursor) {
      r[cursor].reset(c.allNodes());
      for (const double t : times) {
        const double v = r[cursor].valueAt(c.allNodes(), t);
        EXPECT_GE(v, lowest) << testCase.name << " at " << t;
        EXPECT_LE(v, highest) << testCase.name << " at " << t;
        answers[cursor].push_back(v);
      }
      // A seek to each time on its own, as a live update makes them.
      for (const double t : times) {
        r[cursor].reset(c.allNodes());
        const double v = r[cursor].valueAt(c.allNodes(), t);
        EXPECT_TRUE(v >= lowest && v <= highest) << testCase.name << " seek to " << t;
      }
    }
    EXPECT_EQ(answers[0], answers[1]) << testCase.name;
  }
}

// A period of 1e-20 s once took 10^12 passes for a time near 0; now a call
// costs a few tests per binary order of magnitude the offset passes.
TEST(CurvePeriod, HostileSweepCostsAsLittleAsAnOrdinaryOne) {
  using Clock = std::chrono::steady_clock;
  for (const HostileCurve& testCase : HostileCurves) {
    Curve c;
    CurveReader r[ReaderCount];
    testCase.fill(c);
    if (HasFatalFailure())
      return;
    r[1].reset(c.allNodes());
    const Clock::time_point start = Clock::now();
    for (int step = 0; step < 6000; ++step) // one minute of control steps
      r[1].valueAt(c.allNodes(), step * 0.01);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << testCase.name;
  }
}

} // namespace

} // namespace quellora
