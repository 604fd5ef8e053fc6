// The time-frequency map against the response picture's data, its coarse
// pass, its threads and its frequency axis.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/TimeFrequencyMap.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

// One filter of every type with moving curves, and a moving amplitude.
void BuildMovingChain(Document& Doc) {
  struct TShape {
    FilterType Type;
    double Freq, Band, Gain;
  };
  static const TShape Shapes[] = {
      {FilterType::LowPass, 9000, 25, 0},  {FilterType::Peak, 700, 60, 6},
      {FilterType::HighPass, 60, 30, 0},   {FilterType::LowShelf, 250, 40, -4},
      {FilterType::Notch, 2500, 50, 0},    {FilterType::HighShelf, 4000, 40, 3},
      {FilterType::BandPass, 1500, 95, 0}, {FilterType::None, 100, 10, 0},
  };
  for (const TShape& S : Shapes) {
    const int I = Doc.addFilter();
    Doc.setFilterType(I, S.Type);
    Filter& F = Doc.filter(I);
    F.curve(0).addNode(Node(0, S.Freq, 0, 0, 0.2, S.Freq * 0.3));
    F.curve(0).addNode(Node(0.5 + 0.01 * I, S.Freq * 1.6, -0.1, S.Freq * 0.1, 0.1, 0));
    F.curve(0).addNode(Node(1.1, S.Freq * 0.8));
    AddPoints(F.curve(1), {{0, S.Band}, {0.8, S.Band - 5}});
    AddPoints(F.curve(2), {{0, S.Gain}, {0.6, -S.Gain}});
  }
  AddPoints(Doc.ampCurve(), {{0, -3}, {0.7, 2}, {1.2, -6}});
}

std::vector<double> EvenTimes(int Columns, double From, double To) {
  std::vector<double> Times;
  for (int C = 0; C < Columns; ++C)
    Times.push_back(From + (To - From) * C / Columns);
  return Times;
}

MapImage MapOf(const Document& Doc, const std::vector<double>& Times, int Rows, int Stride = 1,
               int Threads = 0) {
  MapRequest Request;
  Request.times = Times;
  Request.rows = Rows;
  Request.stride = Stride;
  Request.threads = Threads;
  const std::optional<MapImage> Image = computeFrequencyMap(Doc, Request);
  EXPECT_TRUE(Image.has_value());
  return Image.value_or(MapImage{});
}

// Float rounding of the stored level, and the few ulps of double that the
// product of section gains differs by from their summed logarithms.
void ExpectSameLevel(float Map, double Expected, const char* What) {
  EXPECT_NEAR(Map, Expected, 1e-6 + 2e-7 * std::abs(Expected)) << What;
}

class TimeFrequencyMap : public ::testing::Test {
protected:
  void SetUp() override { BuildMovingChain(Doc); }
  Document Doc;
};

// Each column is the response picture's chain response at that column's
// time, the amplitude included, at each row's frequency.
TEST_F(TimeFrequencyMap, AColumnIsTheResponseViewsChainAtItsTime) {
  const std::vector<double> Times = EvenTimes(40, -0.2, 1.6);
  const int Rows = 90;
  const MapImage Image = MapOf(Doc, Times, Rows);
  ASSERT_EQ(Image.columns, 40);
  ASSERT_EQ(Image.rows, Rows);
  const MapFrequencies axis = mapFrequencies(Rows, mapSampleRate(Doc));
  for (int C = 0; C < Image.columns; ++C) {
    const ChainResponse Response =
        chainResponseAt(Doc.filters(), Doc.ampFilter(), Times[static_cast<std::size_t>(C)]);
    for (int R = 0; R < Rows; ++R)
      ExpectSameLevel(Image.at(C, R), chainLevelDb(Response, axis.frequency(R)), "column");
  }
}

TEST_F(TimeFrequencyMap, TheLevelIncludesTheAmplitudesGain) {
  Document Flat;
  Flat.addFilter(); // type None: 0 dB everywhere
  AddPoints(Flat.ampCurve(), {{0, -10}});
  const MapImage Image = MapOf(Flat, {0.0, 1.0}, 8);
  // A curve value of -10 scales the samples by 10^(-10/10): -20 dB.
  for (const float V : Image.db)
    EXPECT_NEAR(V, -20.0, 1e-9);
}

TEST_F(TimeFrequencyMap, ColouredSourcesAddTheirLevelToEveryColumn) {
  const std::vector<double> Times = EvenTimes(6, 0.0, 1.2);
  const int Rows = 40;
  const MapImage white = MapOf(Doc, Times, Rows);
  const MapFrequencies axis = mapFrequencies(Rows, mapSampleRate(Doc));
  for (const SourceColor Color : {SourceColor::Pink, SourceColor::Brown}) {
    Doc.setSource({Color, 0.5});
    const MapImage Coloured = MapOf(Doc, Times, Rows);
    for (int C = 0; C < Coloured.columns; ++C)
      for (int R = 0; R < Rows; ++R)
        ExpectSameLevel(Coloured.at(C, R),
                        white.at(C, R) + sourceLevelDb(Color, axis.frequency(R),
                                                       static_cast<float>(mapSampleRate(Doc))),
                        sourceColorName(Color));
  }
}

TEST_F(TimeFrequencyMap, ThreadsAndCopiesLeaveTheResultAlone) {
  const std::vector<double> Times = EvenTimes(64, 0, 1.5);
  const MapImage One = MapOf(Doc, Times, 50, 1, 1);
  for (const int Threads : {2, 7, 16})
    EXPECT_EQ(MapOf(Doc, Times, 50, 1, Threads).db, One.db) << Threads << " threads";
  EXPECT_EQ(MapOf(*Doc.clone(), Times, 50, 1, 3).db, One.db);
}

// The coarse pass computes every Stride-th column and row and the last
// ones exactly and interpolates linearly in dB between them.
TEST_F(TimeFrequencyMap, TheCoarsePassInterpolatesBetweenComputedPoints) {
  const std::vector<double> Times = EvenTimes(43, 0, 1.5);
  const int Rows = 37, Stride = 4;
  const MapImage Full = MapOf(Doc, Times, Rows);
  const MapImage Coarse = MapOf(Doc, Times, Rows, Stride);
  const auto Computed = [](int I, int N) { return I % Stride == 0 || I == N - 1; };
  for (int C = 0; C < Full.columns; ++C) {
    for (int R = 0; R < Rows; ++R) {
      if (Computed(C, Full.columns) && Computed(R, Rows)) {
        EXPECT_EQ(Coarse.at(C, R), Full.at(C, R)) << C << "," << R;
      }
    }
  }
  // Row 1 of column 0 lies a quarter of the way from row 0 to row 4;
  // column 41 halfway from column 40 to the last, 42.
  EXPECT_NEAR(Coarse.at(0, 1), Full.at(0, 0) + (Full.at(0, 4) - Full.at(0, 0)) * 0.25f, 1e-4);
  EXPECT_NEAR(Coarse.at(41, 0), Full.at(40, 0) + (Full.at(42, 0) - Full.at(40, 0)) * 0.5f, 1e-4);
}

TEST_F(TimeFrequencyMap, ACancelledMapGivesNothing) {
  std::atomic<bool> Cancel{true};
  MapRequest Request;
  Request.times = EvenTimes(100, 0, 1);
  Request.rows = 20;
  Request.cancel = &Cancel;
  EXPECT_FALSE(computeFrequencyMap(Doc, Request).has_value());
}

TEST_F(TimeFrequencyMap, EmptyAndDegenerateRequests) {
  EXPECT_TRUE(MapOf(Doc, {}, 10).db.empty());
  EXPECT_TRUE(MapOf(Doc, {0.0}, 0).db.empty());
  const MapImage Single = MapOf(Doc, {0.3}, 1, 8);
  ASSERT_EQ(Single.db.size(), 1u);
  EXPECT_TRUE(std::isfinite(Single.db[0]));
}

// Bad curve values (a gain far beyond any sense, not-a-number times) give
// finite levels or the floor, never a crash or NaN.
TEST_F(TimeFrequencyMap, WildValuesStayFinite) {
  AddPoints(Doc.filter(1).curve(2), {{2, 1e6}});
  const MapImage Image = MapOf(Doc, {2.0, std::nan(""), 1e300}, 16);
  for (const float V : Image.db)
    EXPECT_FALSE(std::isnan(V));
}

struct TAxisCase {
  double Rate;
  double High;
};

TEST(MapFrequencyAxis, RunsFrom20HzToTheLowerOf20kHzAndHalfTheRate) {
  for (const TAxisCase& Case : {TAxisCase{44100, 20000}, TAxisCase{96000, 20000},
                                TAxisCase{32000, 16000}, TAxisCase{8000, 4000}}) {
    const MapFrequencies axis = mapFrequencies(300, Case.Rate);
    EXPECT_EQ(axis.low, 20.0);
    EXPECT_EQ(axis.high, Case.High) << Case.Rate;
    // Row centres lie half a row inside the ends; rowOf inverts Frequency.
    EXPECT_NEAR(axis.rowOf(Case.High), -0.5, 1e-9);
    EXPECT_NEAR(axis.rowOf(20.0), 299.5, 1e-9);
    for (const int R : {0, 17, 299})
      EXPECT_NEAR(axis.rowOf(axis.frequency(R)), R, 1e-9);
    EXPECT_GT(axis.frequency(0), axis.frequency(1));
  }
}

} // namespace

} // namespace quellora
