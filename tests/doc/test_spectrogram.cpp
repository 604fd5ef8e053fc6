// The analysed spectrogram of a render: its level scale, its agreement with
// the predicted map, its transform size and its cancel.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/dpDocument.h"
#include "doc/dpSpectrogram.h"
#include "doc/dpTimeFrequencyMap.h"

namespace quellora {

namespace {

constexpr int Rate = 44100;

TdAnalysisRequest TwoSeconds() {
  TdAnalysisRequest Request;
  Request.Start = 0.525;
  Request.ColumnSeconds = 0.05;
  Request.Columns = 40;
  Request.SampleRate = Rate;
  return Request;
}

std::vector<double> CentresOf(const TdAnalysisRequest& Request) {
  std::vector<double> Times;
  for (int C = 0; C < Request.Columns; ++C)
    Times.push_back(Request.Start + C * Request.ColumnSeconds);
  return Times;
}

// The level of the mean power of the cells of Rows, over every column.
double MeanLevel(const TdMapImage& Image, int FirstRow, int LastRow) {
  double Sum = 0.0;
  int Count = 0;
  for (int C = 0; C < Image.Columns; ++C)
    for (int R = FirstRow; R <= LastRow; ++R, ++Count)
      Sum += std::pow(10.0, Image.At(C, R) / 10.0);
  return 10.0 * std::log10(Sum / Count);
}

TdSpectrogram Analyse(TdDocument& Doc, const TdAnalysisRequest& Request) {
  const std::unique_ptr<TdDocument> Copy = Doc.Clone();
  std::optional<TdSpectrogram> Result = AnalyseRender(*Copy, Request);
  EXPECT_TRUE(Result.has_value());
  return Result.value_or(TdSpectrogram{});
}

TEST(Spectrogram, UnfilteredWhiteNoiseReadsZeroDecibels) {
  TdDocument Doc;
  Doc.AddFilter(); // type None
  const TdAnalysisRequest Request = TwoSeconds();
  const TdSpectrogram S = Analyse(Doc, Request);
  ASSERT_EQ(S.Columns, Request.Columns);
  const TdMapFrequencies Axis = MapFrequencies(64, Rate);
  const TdMapImage Image = SampleSpectrogram(S, CentresOf(Request), Axis);
  EXPECT_NEAR(MeanLevel(Image, 0, Axis.Rows - 1), 0.0, 0.3);
}

// A low-pass at 3 kHz under a level of -6 dB: the analysed pass band, its
// edge and the stop band follow the prediction.
TEST(Spectrogram, TheAnalysedMapAgreesWithThePrediction) {
  TdDocument Doc;
  Doc.AddFilter();
  Doc.SetFilterType(0, FilterType::LowPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 3000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 40}});
  AddPoints(Doc.AmpCurve(), {{0, -3}});
  const TdAnalysisRequest Request = TwoSeconds();
  const TdSpectrogram S = Analyse(Doc, Request);
  const std::vector<double> Times = CentresOf(Request);
  const int Rows = 100;
  TdMapRequest Predict;
  Predict.Times = Times;
  Predict.Rows = Rows;
  const TdMapImage Predicted = ComputeFrequencyMap(Doc, Predict).value();
  const TdMapFrequencies Axis = MapFrequencies(Rows, Rate);
  const TdMapImage Analysed = SampleSpectrogram(S, Times, Axis);
  struct TBand {
    double Low, High, Tolerance;
  };
  for (const TBand& Band :
       {TBand{100, 1000, 1.0}, TBand{1000, 2500, 1.0}, TBand{5000, 8000, 2.0}}) {
    const int First = static_cast<int>(std::ceil(Axis.RowOf(Band.High)));
    const int Last = static_cast<int>(std::floor(Axis.RowOf(Band.Low)));
    EXPECT_NEAR(MeanLevel(Analysed, First, Last), MeanLevel(Predicted, First, Last), Band.Tolerance)
        << Band.Low << ".." << Band.High << " Hz";
  }
  EXPECT_NEAR(MeanLevel(Predicted, 60, 70), -6.0, 0.5); // -3 on the curve is -6 dB
}

TEST(Spectrogram, OutsideTheAnalysedSpanThereIsNoLevel) {
  TdDocument Doc;
  Doc.AddFilter();
  TdAnalysisRequest Request = TwoSeconds();
  Request.Columns = 4;
  const TdSpectrogram S = Analyse(Doc, Request);
  EXPECT_TRUE(std::isnan(S.LevelAt(Request.Start - Request.ColumnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(S.LevelAt(Request.Start + 4 * Request.ColumnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(S.LevelAt(Request.Start, 10)));
  EXPECT_TRUE(std::isnan(S.LevelAt(Request.Start, 30000)));
  EXPECT_FALSE(std::isnan(S.LevelAt(Request.Start, 1000)));
}

// A map's grid takes each cell's level as LevelAt gives it, no level
// outside the analysed span.
TEST(Spectrogram, SamplingOntoAMapReadsLevelAt) {
  TdDocument Doc;
  Doc.AddFilter();
  Doc.SetFilterType(0, FilterType::BandPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 800}, {2, 3000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 60}});
  const TdAnalysisRequest Request = TwoSeconds();
  const TdSpectrogram S = Analyse(Doc, Request);
  std::vector<double> Times = CentresOf(Request);
  Times.insert(Times.begin(), Request.Start - 1.0);
  Times.push_back(Request.Start + 0.0123);
  const TdMapFrequencies Axis = MapFrequencies(77, Rate);
  const TdMapImage Image = SampleSpectrogram(S, Times, Axis);
  for (int C = 0; C < Image.Columns; ++C) {
    for (int R = 0; R < Image.Rows; ++R) {
      const float Expected = S.LevelAt(Times[static_cast<std::size_t>(C)], Axis.Frequency(R));
      if (std::isnan(Expected))
        EXPECT_TRUE(std::isnan(Image.At(C, R))) << C << "," << R;
      else
        EXPECT_NEAR(Image.At(C, R), Expected, 1e-4) << C << "," << R;
    }
  }
  EXPECT_TRUE(std::isnan(Image.At(0, 10)));
}

// Columns narrower than a hop take the nearest frame's spectrum.
TEST(Spectrogram, NarrowColumnsAreAllFilled) {
  TdDocument Doc;
  Doc.AddFilter();
  TdAnalysisRequest Request = TwoSeconds();
  Request.ColumnSeconds = 0.001;
  Request.Columns = 100;
  const TdSpectrogram S = Analyse(Doc, Request);
  EXPECT_EQ(S.Size, MinSpectrogramSize);
  for (const float V : S.Db)
    ASSERT_TRUE(std::isfinite(V));
}

TEST(Spectrogram, TheSizeFollowsTheZoom) {
  struct TCase {
    double ColumnSeconds;
    int Size;
  };
  for (const TCase& Case : {TCase{0.0001, 1024}, TCase{0.01, 2048}, TCase{0.0375, 8192},
                            TCase{0.05, 8192}, TCase{10.0, 16384}})
    EXPECT_EQ(SpectrogramSize(Case.ColumnSeconds, Rate), Case.Size) << Case.ColumnSeconds;
}

TEST(Spectrogram, ACancelledAnalysisGivesNothing) {
  TdDocument Doc;
  Doc.AddFilter();
  std::atomic<bool> Cancel{true};
  TdAnalysisRequest Request = TwoSeconds();
  Request.Cancel = &Cancel;
  EXPECT_FALSE(AnalyseRender(Doc, Request).has_value());
}

TEST(Spectrogram, BadRequestsAreRefused) {
  TdDocument Doc;
  Doc.AddFilter();
  TdAnalysisRequest NoColumns = TwoSeconds();
  NoColumns.Columns = 0;
  TdAnalysisRequest NoWidth = TwoSeconds();
  NoWidth.ColumnSeconds = 0;
  TdAnalysisRequest NotANumber = TwoSeconds();
  NotANumber.Start = std::nan("");
  TdAnalysisRequest BadRate = TwoSeconds();
  BadRate.SampleRate = 100;
  for (const TdAnalysisRequest& Bad : {NoColumns, NoWidth, NotANumber, BadRate})
    EXPECT_THROW(AnalyseRender(Doc, Bad), std::invalid_argument);
  TdDocument Empty;
  EXPECT_THROW(AnalyseRender(Empty, TwoSeconds()), std::runtime_error);
}

} // namespace

} // namespace quellora
