// The time-frequency map against the response picture's data, its coarse
// pass, its threads and its frequency axis.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/dpDocument.h"
#include "doc/dpTimeFrequencyMap.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

// One filter of every type with moving curves, and a moving amplitude.
void BuildMovingChain(TdDocument& Doc) {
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
    const int I = Doc.AddFilter();
    Doc.SetFilterType(I, S.Type);
    Filter& F = Doc.filter(I);
    F.curve(0).addNode(Node(0, S.Freq, 0, 0, 0.2, S.Freq * 0.3));
    F.curve(0).addNode(Node(0.5 + 0.01 * I, S.Freq * 1.6, -0.1, S.Freq * 0.1, 0.1, 0));
    F.curve(0).addNode(Node(1.1, S.Freq * 0.8));
    AddPoints(F.curve(1), {{0, S.Band}, {0.8, S.Band - 5}});
    AddPoints(F.curve(2), {{0, S.Gain}, {0.6, -S.Gain}});
  }
  AddPoints(Doc.AmpCurve(), {{0, -3}, {0.7, 2}, {1.2, -6}});
}

std::vector<double> EvenTimes(int Columns, double From, double To) {
  std::vector<double> Times;
  for (int C = 0; C < Columns; ++C)
    Times.push_back(From + (To - From) * C / Columns);
  return Times;
}

TdMapImage MapOf(const TdDocument& Doc, const std::vector<double>& Times, int Rows, int Stride = 1,
                 int Threads = 0) {
  TdMapRequest Request;
  Request.Times = Times;
  Request.Rows = Rows;
  Request.Stride = Stride;
  Request.Threads = Threads;
  const std::optional<TdMapImage> Image = ComputeFrequencyMap(Doc, Request);
  EXPECT_TRUE(Image.has_value());
  return Image.value_or(TdMapImage{});
}

// Float rounding of the stored level, and the few ulps of double that the
// product of section gains differs by from their summed logarithms.
void ExpectSameLevel(float Map, double Expected, const char* What) {
  EXPECT_NEAR(Map, Expected, 1e-6 + 2e-7 * std::abs(Expected)) << What;
}

class TimeFrequencyMap : public ::testing::Test {
protected:
  void SetUp() override { BuildMovingChain(Doc); }
  TdDocument Doc;
};

// Each column is the response picture's chain response at that column's
// time, the amplitude included, at each row's frequency.
TEST_F(TimeFrequencyMap, AColumnIsTheResponseViewsChainAtItsTime) {
  const std::vector<double> Times = EvenTimes(40, -0.2, 1.6);
  const int Rows = 90;
  const TdMapImage Image = MapOf(Doc, Times, Rows);
  ASSERT_EQ(Image.Columns, 40);
  ASSERT_EQ(Image.Rows, Rows);
  const TdMapFrequencies Axis = MapFrequencies(Rows, MapSampleRate(Doc));
  for (int C = 0; C < Image.Columns; ++C) {
    const ChainResponse Response =
        chainResponseAt(Doc.Filters(), Doc.AmpFilter(), Times[static_cast<std::size_t>(C)]);
    for (int R = 0; R < Rows; ++R)
      ExpectSameLevel(Image.At(C, R), chainLevelDb(Response, Axis.Frequency(R)), "column");
  }
}

TEST_F(TimeFrequencyMap, TheLevelIncludesTheAmplitudesGain) {
  TdDocument Flat;
  Flat.AddFilter(); // type None: 0 dB everywhere
  AddPoints(Flat.AmpCurve(), {{0, -10}});
  const TdMapImage Image = MapOf(Flat, {0.0, 1.0}, 8);
  // A curve value of -10 scales the samples by 10^(-10/10): -20 dB.
  for (const float V : Image.Db)
    EXPECT_NEAR(V, -20.0, 1e-9);
}

TEST_F(TimeFrequencyMap, ColouredSourcesAddTheirLevelToEveryColumn) {
  const std::vector<double> Times = EvenTimes(6, 0.0, 1.2);
  const int Rows = 40;
  const TdMapImage white = MapOf(Doc, Times, Rows);
  const TdMapFrequencies Axis = MapFrequencies(Rows, MapSampleRate(Doc));
  for (const SourceColor Color : {SourceColor::Pink, SourceColor::Brown}) {
    Doc.SetSource({Color, 0.5});
    const TdMapImage Coloured = MapOf(Doc, Times, Rows);
    for (int C = 0; C < Coloured.Columns; ++C)
      for (int R = 0; R < Rows; ++R)
        ExpectSameLevel(Coloured.At(C, R),
                        white.At(C, R) + sourceLevelDb(Color, Axis.Frequency(R),
                                                       static_cast<float>(MapSampleRate(Doc))),
                        sourceColorName(Color));
  }
}

TEST_F(TimeFrequencyMap, ThreadsAndCopiesLeaveTheResultAlone) {
  const std::vector<double> Times = EvenTimes(64, 0, 1.5);
  const TdMapImage One = MapOf(Doc, Times, 50, 1, 1);
  for (const int Threads : {2, 7, 16})
    EXPECT_EQ(MapOf(Doc, Times, 50, 1, Threads).Db, One.Db) << Threads << " threads";
  EXPECT_EQ(MapOf(*Doc.Clone(), Times, 50, 1, 3).Db, One.Db);
}

// The coarse pass computes every Stride-th column and row and the last
// ones exactly and interpolates linearly in dB between them.
TEST_F(TimeFrequencyMap, TheCoarsePassInterpolatesBetweenComputedPoints) {
  const std::vector<double> Times = EvenTimes(43, 0, 1.5);
  const int Rows = 37, Stride = 4;
  const TdMapImage Full = MapOf(Doc, Times, Rows);
  const TdMapImage Coarse = MapOf(Doc, Times, Rows, Stride);
  const auto Computed = [](int I, int N) { return I % Stride == 0 || I == N - 1; };
  for (int C = 0; C < Full.Columns; ++C) {
    for (int R = 0; R < Rows; ++R) {
      if (Computed(C, Full.Columns) && Computed(R, Rows)) {
        EXPECT_EQ(Coarse.At(C, R), Full.At(C, R)) << C << "," << R;
      }
    }
  }
  // Row 1 of column 0 lies a quarter of the way from row 0 to row 4;
  // column 41 halfway from column 40 to the last, 42.
  EXPECT_NEAR(Coarse.At(0, 1), Full.At(0, 0) + (Full.At(0, 4) - Full.At(0, 0)) * 0.25f, 1e-4);
  EXPECT_NEAR(Coarse.At(41, 0), Full.At(40, 0) + (Full.At(42, 0) - Full.At(40, 0)) * 0.5f, 1e-4);
}

TEST_F(TimeFrequencyMap, ACancelledMapGivesNothing) {
  std::atomic<bool> Cancel{true};
  TdMapRequest Request;
  Request.Times = EvenTimes(100, 0, 1);
  Request.Rows = 20;
  Request.Cancel = &Cancel;
  EXPECT_FALSE(ComputeFrequencyMap(Doc, Request).has_value());
}

TEST_F(TimeFrequencyMap, EmptyAndDegenerateRequests) {
  EXPECT_TRUE(MapOf(Doc, {}, 10).Db.empty());
  EXPECT_TRUE(MapOf(Doc, {0.0}, 0).Db.empty());
  const TdMapImage Single = MapOf(Doc, {0.3}, 1, 8);
  ASSERT_EQ(Single.Db.size(), 1u);
  EXPECT_TRUE(std::isfinite(Single.Db[0]));
}

// Bad curve values (a gain far beyond any sense, not-a-number times) give
// finite levels or the floor, never a crash or NaN.
TEST_F(TimeFrequencyMap, WildValuesStayFinite) {
  AddPoints(Doc.filter(1).curve(2), {{2, 1e6}});
  const TdMapImage Image = MapOf(Doc, {2.0, std::nan(""), 1e300}, 16);
  for (const float V : Image.Db)
    EXPECT_FALSE(std::isnan(V));
}

struct TAxisCase {
  double Rate;
  double High;
};

TEST(MapFrequencyAxis, RunsFrom20HzToTheLowerOf20kHzAndHalfTheRate) {
  for (const TAxisCase& Case : {TAxisCase{44100, 20000}, TAxisCase{96000, 20000},
                                TAxisCase{32000, 16000}, TAxisCase{8000, 4000}}) {
    const TdMapFrequencies Axis = MapFrequencies(300, Case.Rate);
    EXPECT_EQ(Axis.Low, 20.0);
    EXPECT_EQ(Axis.High, Case.High) << Case.Rate;
    // Row centres lie half a row inside the ends; RowOf inverts Frequency.
    EXPECT_NEAR(Axis.RowOf(Case.High), -0.5, 1e-9);
    EXPECT_NEAR(Axis.RowOf(20.0), 299.5, 1e-9);
    for (const int R : {0, 17, 299})
      EXPECT_NEAR(Axis.RowOf(Axis.Frequency(R)), R, 1e-9);
    EXPECT_GT(Axis.Frequency(0), Axis.Frequency(1));
  }
}

} // namespace

} // namespace quellora
