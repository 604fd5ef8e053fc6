// The analysed spectrogram of a render: its level scale, its agreement with
// the predicted map, its transform size and its cancel.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/Spectrogram.h"
#include "doc/TimeFrequencyMap.h"

namespace quellora {

namespace {

constexpr int Rate = 44100;

AnalysisRequest TwoSeconds() {
  AnalysisRequest Request;
  Request.start = 0.525;
  Request.columnSeconds = 0.05;
  Request.columns = 40;
  Request.sampleRate = Rate;
  return Request;
}

std::vector<double> CentresOf(const AnalysisRequest& Request) {
  std::vector<double> Times;
  for (int C = 0; C < Request.columns; ++C)
    Times.push_back(Request.start + C * Request.columnSeconds);
  return Times;
}

// The level of the mean power of the cells of Rows, over every column.
double MeanLevel(const MapImage& Image, int FirstRow, int LastRow) {
  double Sum = 0.0;
  int count = 0;
  for (int C = 0; C < Image.columns; ++C)
    for (int R = FirstRow; R <= LastRow; ++R, ++count)
      Sum += std::pow(10.0, Image.at(C, R) / 10.0);
  return 10.0 * std::log10(Sum / count);
}

Spectrogram Analyse(Document& Doc, const AnalysisRequest& Request) {
  const std::unique_ptr<Document> Copy = Doc.clone();
  std::optional<Spectrogram> Result = analyseRender(*Copy, Request);
  EXPECT_TRUE(Result.has_value());
  return Result.value_or(Spectrogram{});
}

TEST(Spectrogram, UnfilteredWhiteNoiseReadsZeroDecibels) {
  Document Doc;
  Doc.addFilter(); // type None
  const AnalysisRequest Request = TwoSeconds();
  const Spectrogram S = Analyse(Doc, Request);
  ASSERT_EQ(S.columns, Request.columns);
  const MapFrequencies axis = mapFrequencies(64, Rate);
  const MapImage Image = sampleSpectrogram(S, CentresOf(Request), axis);
  EXPECT_NEAR(MeanLevel(Image, 0, axis.rows - 1), 0.0, 0.3);
}

// A low-pass at 3 kHz under a level of -6 dB: the analysed pass band, its
// edge and the stop band follow the prediction.
TEST(Spectrogram, TheAnalysedMapAgreesWithThePrediction) {
  Document Doc;
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 3000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 40}});
  AddPoints(Doc.ampCurve(), {{0, -3}});
  const AnalysisRequest Request = TwoSeconds();
  const Spectrogram S = Analyse(Doc, Request);
  const std::vector<double> Times = CentresOf(Request);
  const int Rows = 100;
  MapRequest Predict;
  Predict.times = Times;
  Predict.rows = Rows;
  const MapImage Predicted = computeFrequencyMap(Doc, Predict).value();
  const MapFrequencies axis = mapFrequencies(Rows, Rate);
  const MapImage Analysed = sampleSpectrogram(S, Times, axis);
  struct TBand {
    double Low, High, Tolerance;
  };
  for (const TBand& Band :
       {TBand{100, 1000, 1.0}, TBand{1000, 2500, 1.0}, TBand{5000, 8000, 2.0}}) {
    const int First = static_cast<int>(std::ceil(axis.rowOf(Band.High)));
    const int Last = static_cast<int>(std::floor(axis.rowOf(Band.Low)));
    EXPECT_NEAR(MeanLevel(Analysed, First, Last), MeanLevel(Predicted, First, Last), Band.Tolerance)
        << Band.Low << ".." << Band.High << " Hz";
  }
  EXPECT_NEAR(MeanLevel(Predicted, 60, 70), -6.0, 0.5); // -3 on the curve is -6 dB
}

TEST(Spectrogram, OutsideTheAnalysedSpanThereIsNoLevel) {
  Document Doc;
  Doc.addFilter();
  AnalysisRequest Request = TwoSeconds();
  Request.columns = 4;
  const Spectrogram S = Analyse(Doc, Request);
  EXPECT_TRUE(std::isnan(S.levelAt(Request.start - Request.columnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(S.levelAt(Request.start + 4 * Request.columnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(S.levelAt(Request.start, 10)));
  EXPECT_TRUE(std::isnan(S.levelAt(Request.start, 30000)));
  EXPECT_FALSE(std::isnan(S.levelAt(Request.start, 1000)));
}

// A map's grid takes each cell's level as levelAt gives it, no level
// outside the analysed span.
TEST(Spectrogram, SamplingOntoAMapReadsLevelAt) {
  Document Doc;
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::BandPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 800}, {2, 3000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 60}});
  const AnalysisRequest Request = TwoSeconds();
  const Spectrogram S = Analyse(Doc, Request);
  std::vector<double> Times = CentresOf(Request);
  Times.insert(Times.begin(), Request.start - 1.0);
  Times.push_back(Request.start + 0.0123);
  const MapFrequencies axis = mapFrequencies(77, Rate);
  const MapImage Image = sampleSpectrogram(S, Times, axis);
  for (int C = 0; C < Image.columns; ++C) {
    for (int R = 0; R < Image.rows; ++R) {
      const float Expected = S.levelAt(Times[static_cast<std::size_t>(C)], axis.frequency(R));
      if (std::isnan(Expected))
        EXPECT_TRUE(std::isnan(Image.at(C, R))) << C << "," << R;
      else
        EXPECT_NEAR(Image.at(C, R), Expected, 1e-4) << C << "," << R;
    }
  }
  EXPECT_TRUE(std::isnan(Image.at(0, 10)));
}

// Columns narrower than a hop take the nearest frame's spectrum.
TEST(Spectrogram, NarrowColumnsAreAllFilled) {
  Document Doc;
  Doc.addFilter();
  AnalysisRequest Request = TwoSeconds();
  Request.columnSeconds = 0.001;
  Request.columns = 100;
  const Spectrogram S = Analyse(Doc, Request);
  EXPECT_EQ(S.size, MinSpectrogramSize);
  for (const float V : S.db)
    ASSERT_TRUE(std::isfinite(V));
}

TEST(Spectrogram, TheSizeFollowsTheZoom) {
  struct TCase {
    double ColumnSeconds;
    int Size;
  };
  for (const TCase& Case : {TCase{0.0001, 1024}, TCase{0.01, 2048}, TCase{0.0375, 8192},
                            TCase{0.05, 8192}, TCase{10.0, 16384}})
    EXPECT_EQ(spectrogramSize(Case.ColumnSeconds, Rate), Case.Size) << Case.ColumnSeconds;
}

TEST(Spectrogram, ACancelledAnalysisGivesNothing) {
  Document Doc;
  Doc.addFilter();
  std::atomic<bool> Cancel{true};
  AnalysisRequest Request = TwoSeconds();
  Request.cancel = &Cancel;
  EXPECT_FALSE(analyseRender(Doc, Request).has_value());
}

TEST(Spectrogram, BadRequestsAreRefused) {
  Document Doc;
  Doc.addFilter();
  AnalysisRequest NoColumns = TwoSeconds();
  NoColumns.columns = 0;
  AnalysisRequest NoWidth = TwoSeconds();
  NoWidth.columnSeconds = 0;
  AnalysisRequest NotANumber = TwoSeconds();
  NotANumber.start = std::nan("");
  AnalysisRequest BadRate = TwoSeconds();
  BadRate.sampleRate = 100;
  for (const AnalysisRequest& Bad : {NoColumns, NoWidth, NotANumber, BadRate})
    EXPECT_THROW(analyseRender(Doc, Bad), std::invalid_argument);
  Document Empty;
  EXPECT_THROW(analyseRender(Empty, TwoSeconds()), std::runtime_error);
}

} // namespace

} // namespace quellora
