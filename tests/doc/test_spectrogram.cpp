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

// Renders small documents, analyses the sound and holds the levels against known figures, the
// predicted map and levelAt. A typical test takes the request of twoSeconds, runs it through
// analyse, which works on a clone, and reads the result directly or resampled by
// sampleSpectrogram. Cancelled and refused requests go straight to analyseRender, since analyse
// expects a result. The axes must match the rate of the request, so both use this constant.
constexpr int Rate = 44100;

// Column times are centres: 40 columns of 0.05 s from 0.525 end at 2.475, so with half a column on
// either side they cover 0.5 to 2.5 s.
AnalysisRequest twoSeconds() {
  AnalysisRequest request;
  request.start = 0.525;
  request.columnSeconds = 0.05;
  request.columns = 40;
  request.sampleRate = Rate;
  return request;
}

std::vector<double> centresOf(const AnalysisRequest& request) {
  std::vector<double> times;
  for (int c = 0; c < request.columns; ++c)
    times.push_back(request.start + c * request.columnSeconds);
  return times;
}

// The level of the mean power of the cells of Rows, over every column.
double meanLevel(const MapImage& image, int firstRow, int lastRow) {
  // Powers are averaged, not decibels: cells of 0 and -20 dB have the mean power 0.505, about -3
  // dB and not -10. One cell without a level, or an empty row range, makes the result NaN, which
  // fails an EXPECT_NEAR.
  double sum = 0.0;
  int count = 0;
  for (int c = 0; c < image.columns; ++c)
    for (int r = firstRow; r <= lastRow; ++r, ++count)
      sum += std::pow(10.0, image.at(c, r) / 10.0);
  return 10.0 * std::log10(sum / count);
}

Spectrogram analyse(Document& doc, const AnalysisRequest& request) {
  const std::unique_ptr<Document> copy = doc.clone();
  std::optional<Spectrogram> result = analyseRender(*copy, request);
  // ASSERT cannot be used in a function that returns a value, so a missing result is reported here
  // and the caller goes on with a default Spectrogram.
  EXPECT_TRUE(result.has_value());
  return result.value_or(Spectrogram{});
}

TEST(Spectrogram, UnfilteredWhiteNoiseReadsZeroDecibels) {
  Document doc;
  doc.addFilter(); // type None
  const AnalysisRequest request = twoSeconds();
  const Spectrogram s = analyse(doc, request);
  ASSERT_EQ(s.columns, request.columns);
  const MapFrequencies axis = mapFrequencies(64, Rate);
  const MapImage image = sampleSpectrogram(s, centresOf(request), axis);
  EXPECT_NEAR(meanLevel(image, 0, axis.rows - 1), 0.0, 0.3);
}

// A low-pass at 3 kHz under a level of -6 dB: the analysed pass band, its
// edge and the stop band follow the prediction.
TEST(Spectrogram, TheAnalysedMapAgreesWithThePrediction) {
  Document doc;
  doc.addFilter();
  doc.setFilterType(0, FilterType::LowPass);
  addPoints(doc.filter(0).curve(0), {{0, 3000}});
  addPoints(doc.filter(0).curve(1), {{0, 40}});
  addPoints(doc.ampCurve(), {{0, -3}});
  const AnalysisRequest request = twoSeconds();
  const Spectrogram s = analyse(doc, request);
  const std::vector<double> times = centresOf(request);
  const int rows = 100;
  MapRequest predict;
  predict.times = times;
  predict.rows = rows;
  const MapImage predicted = computeFrequencyMap(doc, predict).value();
  const MapFrequencies axis = mapFrequencies(rows, Rate);
  const MapImage analysed = sampleSpectrogram(s, times, axis);
  struct Band {
    double low, high, tolerance;
  };
  for (const Band& band : {Band{100, 1000, 1.0}, Band{1000, 2500, 1.0}, Band{5000, 8000, 2.0}}) {
    // Row numbers fall as frequency rises, so the upper edge gives the first row. Rounding inwards
    // keeps rows with their centres in the band: an edge at row 42.9 starts at 43.
    const int first = static_cast<int>(std::ceil(axis.rowOf(band.high)));
    const int last = static_cast<int>(std::floor(axis.rowOf(band.low)));
    EXPECT_NEAR(meanLevel(analysed, first, last), meanLevel(predicted, first, last), band.tolerance)
        << band.low << ".." << band.high << " Hz";
  }
  // Ties the prediction to an absolute level; the comparison above would also pass with both maps
  // off by the same amount.
  EXPECT_NEAR(meanLevel(predicted, 60, 70), -6.0, 0.5); // -3 on the curve is -6 dB
}

TEST(Spectrogram, OutsideTheAnalysedSpanThereIsNoLevel) {
  Document doc;
  doc.addFilter();
  AnalysisRequest request = twoSeconds();
  request.columns = 4;
  const Spectrogram s = analyse(doc, request);
  // The four centres run from 0.525 to 0.675 s, so the probes at 0.475 and 0.725 s lie one column
  // beyond either end. The next two leave the frequency range instead; 30000 Hz is above half the
  // rate, 22050 Hz.
  EXPECT_TRUE(std::isnan(s.levelAt(request.start - request.columnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(s.levelAt(request.start + 4 * request.columnSeconds, 1000)));
  EXPECT_TRUE(std::isnan(s.levelAt(request.start, 10)));
  EXPECT_TRUE(std::isnan(s.levelAt(request.start, 30000)));
  EXPECT_FALSE(std::isnan(s.levelAt(request.start, 1000)));
}

// A map's grid takes each cell's level as levelAt gives it, no level
// outside the analysed span.
TEST(Spectrogram, SamplingOntoAMapReadsLevelAt) {
  Document doc;
  doc.addFilter();
  doc.setFilterType(0, FilterType::BandPass);
  addPoints(doc.filter(0).curve(0), {{0, 800}, {2, 3000}});
  addPoints(doc.filter(0).curve(1), {{0, 60}});
  const AnalysisRequest request = twoSeconds();
  const Spectrogram s = analyse(doc, request);
  std::vector<double> times = centresOf(request);
  // This time lies a second before the first centre, so column 0 has no level. The one appended
  // below falls a quarter of a column after a centre and breaks the ascending order.
  times.insert(times.begin(), request.start - 1.0);
  times.push_back(request.start + 0.0123);
  const MapFrequencies axis = mapFrequencies(77, Rate);
  const MapImage image = sampleSpectrogram(s, times, axis);
  for (int c = 0; c < image.columns; ++c) {
    for (int r = 0; r < image.rows; ++r) {
      const float expected = s.levelAt(times[static_cast<std::size_t>(c)], axis.frequency(r));
      if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(image.at(c, r))) << c << "," << r;
      else
        EXPECT_NEAR(image.at(c, r), expected, 1e-4) << c << "," << r;
    }
  }
  // The loop would also pass if levelAt and the sampler both gave a number outside the span; this
  // rules that out.
  EXPECT_TRUE(std::isnan(image.at(0, 10)));
}

// Columns narrower than a hop take the nearest frame's spectrum.
TEST(Spectrogram, NarrowColumnsAreAllFilled) {
  Document doc;
  doc.addFilter();
  AnalysisRequest request = twoSeconds();
  request.columnSeconds = 0.001;
  request.columns = 100;
  const Spectrogram s = analyse(doc, request);
  EXPECT_EQ(s.size, MinSpectrogramSize);
  for (const float v : s.db)
    ASSERT_TRUE(std::isfinite(v));
}

TEST(Spectrogram, TheSizeFollowsTheZoom) {
  struct Case {
    double columnSeconds;
    int size;
  };
  // At this rate the widths are about 4, 441, 1654, 2205 and 441000 samples.
  for (const Case& testCase : {Case{0.0001, 1024}, Case{0.01, 2048}, Case{0.0375, 8192},
                               Case{0.05, 8192}, Case{10.0, 16384}})
    EXPECT_EQ(spectrogramSize(testCase.columnSeconds, Rate), testCase.size)
        << testCase.columnSeconds;
}

TEST(Spectrogram, ACancelledAnalysisGivesNothing) {
  Document doc;
  doc.addFilter();
  std::atomic<bool> cancel{true};
  AnalysisRequest request = twoSeconds();
  // The flag is set before the call, so the outcome does not hang on timing. The request holds its
  // address, so the flag must outlive the analysis.
  request.cancel = &cancel;
  EXPECT_FALSE(analyseRender(doc, request).has_value());
}

TEST(Spectrogram, BadRequestsAreRefused) {
  Document doc;
  doc.addFilter();
  // Each request spoils one field of a valid one, and the document has a filter, so the throw can
  // be traced to that field.
  AnalysisRequest noColumns = twoSeconds();
  noColumns.columns = 0;
  AnalysisRequest noWidth = twoSeconds();
  noWidth.columnSeconds = 0;
  AnalysisRequest notANumber = twoSeconds();
  notANumber.start = std::nan("");
  AnalysisRequest badRate = twoSeconds();
  badRate.sampleRate = 100;
  for (const AnalysisRequest& bad : {noColumns, noWidth, notANumber, badRate})
    EXPECT_THROW(analyseRender(doc, bad), std::invalid_argument);
  Document empty;
  // A document without filters fails with a good request too. Neither exception type derives from
  // the other, so the two kinds of failure cannot be confused.
  EXPECT_THROW(analyseRender(empty, twoSeconds()), std::runtime_error);
}

} // namespace

} // namespace quellora
