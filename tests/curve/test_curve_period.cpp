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
#include "curve/CurveText.h"
#include "curve/LoopOffset.h"
#include "curve_helpers.h"

namespace quellora {

namespace {

// 64-bit FNV-1a over the bit patterns of the values.
class TValueDigest {
public:
  void Add(double V) {
    std::uint64_t Bits = std::bit_cast<std::uint64_t>(V);
    for (int Byte = 0; Byte < 8; ++Byte, Bits >>= 8) {
      FHash ^= Bits & 0xFF;
      FHash *= 0x100000001B3ull;
    }
  }
  std::uint64_t value() const { return FHash; }

private:
  std::uint64_t FHash = 0xCBF29CE484222325ull;
};

struct TOrdinaryCurve {
  const char* Name;
  std::function<void(Curve&)> Fill;
  std::uint64_t Digest; // of the sweeps below, taken before whole periods were passed at once
};

// Sweeps as playback and drawing make them: from a reset in 10 ms steps, and
// after seeks to odd times, some far ahead of the curve's span.
std::uint64_t SweepDigest(Curve& C) {
  TValueDigest Digest;
  for (int Cursor = 0; Cursor < Curve::CursorCount; ++Cursor) {
    C.resetCursor(Cursor);
    for (int Step = -150; Step < 3000; ++Step)
      Digest.Add(C.valueAt(Cursor, Step * 0.01));
    for (const double Start : {0.123, 57.77, 3600.005, 0.0}) {
      C.resetCursor(Cursor);
      for (int Step = 0; Step < 200; ++Step)
        Digest.Add(C.valueAt(Cursor, Start + Step * 0.0100001));
    }
  }
  return Digest.value();
}

const TOrdinaryCurve OrdinaryCurves[] = {
    {"Line",
     [](Curve& C) {
       AddPoints(C, {{0, 0}, {1, 10}});
     },
     0xBD4511A7DF8254B9ull},
    {"SmoothFifty",
     [](Curve& C) {
       for (int I = 0; I < 50; ++I)
         C.addNode(Node(I * 0.37, std::sin(I) * 10, -0.1, 0.5, 0.15, -0.5, true));
     },
     0xCAA25E9F2A26478Dull},
    {"LateStartCurved",
     [](Curve& C) {
       C.addNode(Node(1.3, -6, 0, 0, 0.8, 3));
       C.addNode(Node(2.9, 4, -0.4, 1, 0.4, -1, true));
       C.addNode(Node(7.9, -20, -2, 0, 0, 0));
     },
     0x13A552F1DF9872D9ull},
    {"ShortPeriod",
     [](Curve& C) {
       C.addNode(Node(0, 100, 0, 0, 0.002, 50));
       C.addNode(Node(0.005, 900, -0.001, 0, 0.001, 0));
       C.addNode(Node(0.0123, 100, -0.003, 20, 0, 0));
     },
     0x05D0A2F003780B59ull},
    {"NodesWithinTolerance",
     [](Curve& C) {
       AddPoints(C, {{0, 1}, {0.5, 2}, {0.5, 7}, {0.500000005, 3}, {2, 4}, {3.25, -1}});
     },
     0x72B03305C22F610Dull},
    // A seek an hour ahead passes 900 000 periods one by one.
    {"FourMillisecondPeriod",
     [](Curve& C) {
       AddPoints(C, {{0, 0}, {0.0016, 1}, {0.004, -1}});
     },
     0x80BC0D205F2449D5ull},
};

TEST(CurvePeriod, OrdinaryCurvesAnswerAsBefore) {
  for (const TOrdinaryCurve& Case : OrdinaryCurves) {
    Curve C;
    Case.Fill(C);
    const std::uint64_t Digest = SweepDigest(C);
    EXPECT_EQ(Digest, Case.Digest) << Case.Name;
  }
}

// The sum one rounded addition at a time, as the loop of the advance made it.
bool NaivePeriods(double& Offset, double Period, double Latest, double time) {
  while (Latest <= time - Offset + 1e-8) {
    const double Next = Offset + Period;
    if (Next == Offset)
      return false;
    Offset = Next;
  }
  return true;
}

TEST(CurvePeriod, PeriodsSummedAtOnceEqualTheSumOneByOne) {
  std::mt19937_64 Random(11);
  std::uniform_real_distribution<double> Unit(0.0, 1.0);
  for (int Case = 0; Case < 3000; ++Case) {
    // Periods of every binary order from 2^-50 s to 1 s, some of them short
    // binary fractions whose sums round to ties; offsets starting at zero or
    // at a whole number of periods; up to twenty thousand periods to pass.
    double P = std::ldexp(1.0 + Unit(Random), -static_cast<int>(Random() % 50));
    if (Case % 3 == 0)
      P = static_cast<double>(Random() % 1000 + 1) *
          std::ldexp(1.0, -static_cast<int>(Random() % 40));
    const double Start = Case % 2 == 0 ? 0.0 : P * static_cast<double>(Random() % 10);
    const double Latest = P * (0.3 + 0.7 * Unit(Random));
    const double time = Start + Unit(Random) * 20000.0 * P;
    double Expected = Start;
    const bool ExpectedReached = NaivePeriods(Expected, P, Latest, time);
    double Offset = Start;
    const bool Reached =
        addPeriodsWhile(Offset, P, [&](double X) { return Latest <= time - X + 1e-8; });
    ASSERT_EQ(Offset, Expected) << "period " << P << " start " << Start << " time " << time;
    ASSERT_EQ(Reached, ExpectedReached) << "period " << P;
  }
}

// Curves whose period is far below the time tolerance or the resolution of
// the times asked for: each call must end after a bounded amount of work and
// answer a value of the curve's range, the same on both cursors.
struct THostileCurve {
  const char* Name;
  std::function<void(Curve&)> Fill;
};

// The amplitude curve of an older-form document without filters.
void ReadFixture(Curve& C, const char* File) {
  std::ifstream F(std::string(QUELLORA_TEST_DATA) + "/" + File, std::ios::binary);
  ASSERT_TRUE(F) << File;
  std::string FilterCount;
  std::getline(F, FilterCount);
  loadFromText(C, F);
  ASSERT_GE(C.count(), 2) << File;
}

const THostileCurve HostileCurves[] = {
    {"TinyPeriodFixture", [](Curve& C) { ReadFixture(C, "tiny_period.crv"); }},
    {"DenormalTimesFixture", [](Curve& C) { ReadFixture(C, "denormal_times.crv"); }},
    {"SmallestDenormalPeriod",
     [](Curve& C) {
       AddPoints(C, {{0, 0}, {4.9e-324, 1}});
     }},
    {"PeriodBelowTolerance",
     [](Curve& C) {
       AddPoints(C, {{0, 0}, {3e-12, 1}, {1e-11, 2}});
     }},
    {"NanosecondPeriodFarFromZero",
     [](Curve& C) {
       AddPoints(C, {{5000, 0}, {5000 + 1e-9, 1}});
     }},
    {"ManyNodesInATinyPeriod",
     [](Curve& C) {
       for (int I = 0; I < 200; ++I)
         C.addNode(Node(I * 1e-22, I % 7));
     }},
};

std::vector<double> HostileTimes() {
  std::vector<double> Times;
  for (int Step = -20; Step < 300; ++Step)
    Times.push_back(Step * 0.01); // a sweep in control steps from before the start
  for (const double T : {3.5, 3600.0, 1e9, 1e300})
    Times.push_back(T); // and far ahead
  return Times;
}

TEST(CurvePeriod, HostilePeriodsEndPromptlyWithValuesOfTheCurveOnBothCursors) {
  const std::vector<double> Times = HostileTimes();
  for (const THostileCurve& Case : HostileCurves) {
    Curve C;
    Case.Fill(C);
    if (HasFatalFailure())
      return;
    double Lowest = C.nodes(0).y, Highest = Lowest;
    for (int I = 1; I < C.count(); ++I) {
      Lowest = std::min(Lowest, C.nodes(I).y);
      Highest = std::max(Highest, C.nodes(I).y);
    }
    std::vector<double> Answers[Curve::CursorCount];
    for (int Cursor = 0; Cursor < Curve::CursorCount; ++Cursor) {
      C.resetCursor(Cursor);
      for (const double T : Times) {
        const double V = C.valueAt(Cursor, T);
        EXPECT_GE(V, Lowest) << Case.Name << " at " << T;
        EXPECT_LE(V, Highest) << Case.Name << " at " << T;
        Answers[Cursor].push_back(V);
      }
      // A seek to each time on its own, as a live update makes them.
      for (const double T : Times) {
        C.resetCursor(Cursor);
        const double V = C.valueAt(Cursor, T);
        EXPECT_TRUE(V >= Lowest && V <= Highest) << Case.Name << " seek to " << T;
      }
    }
    EXPECT_EQ(Answers[0], Answers[1]) << Case.Name;
  }
}

// A period of 1e-20 s once took 10^12 passes for a time near 0; now a call
// costs a few tests per binary order of magnitude the offset passes.
TEST(CurvePeriod, HostileSweepCostsAsLittleAsAnOrdinaryOne) {
  using TClock = std::chrono::steady_clock;
  for (const THostileCurve& Case : HostileCurves) {
    Curve C;
    Case.Fill(C);
    if (HasFatalFailure())
      return;
    C.resetCursor(1);
    const TClock::time_point Start = TClock::now();
    for (int Step = 0; Step < 6000; ++Step) // one minute of control steps
      C.valueAt(1, Step * 0.01);
    const double Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    EXPECT_LT(Seconds, 2.0) << Case.Name;
  }
}

} // namespace

} // namespace quellora
