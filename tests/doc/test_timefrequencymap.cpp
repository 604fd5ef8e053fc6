// The time-frequency map against the response picture's data, its coarse
// pass, its threads and its frequency axis.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "cpu_confinement.h"
#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/TimeFrequencyMap.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

// One filter of every type with moving curves, and a moving amplitude.
void buildMovingChain(Document& doc) {
  struct Shape {
    FilterType type;
    double freq, band, gain;
  };
  static const Shape shapes[] = {
      {FilterType::LowPass, 9000, 25, 0},  {FilterType::Peak, 700, 60, 6},
      {FilterType::HighPass, 60, 30, 0},   {FilterType::LowShelf, 250, 40, -4},
      {FilterType::Notch, 2500, 50, 0},    {FilterType::HighShelf, 4000, 40, 3},
      {FilterType::BandPass, 1500, 95, 0}, {FilterType::None, 100, 10, 0},
  };
  for (const Shape& s : shapes) {
    const int i = doc.addFilter();
    doc.setFilterType(i, s.type);
    Filter& f = doc.filter(i);
    f.curve(0).addNode(node(0, s.freq, 0, 0, 0.2, s.freq * 0.3));
    f.curve(0).addNode(node(0.5 + 0.01 * i, s.freq * 1.6, -0.1, s.freq * 0.1, 0.1, 0));
    f.curve(0).addNode(node(1.1, s.freq * 0.8));
    addPoints(f.curve(1), {{0, s.band}, {0.8, s.band - 5}});
    addPoints(f.curve(2), {{0, s.gain}, {0.6, -s.gain}});
  }
  addPoints(doc.ampCurve(), {{0, -3}, {0.7, 2}, {1.2, -6}});
}

std::vector<double> evenTimes(int columns, double from, double to) {
  std::vector<double> times;
  for (int c = 0; c < columns; ++c)
    times.push_back(from + (to - from) * c / columns);
  return times;
}

MapImage mapOf(const Document& doc, const std::vector<double>& times, int rows, int stride = 1,
               int threads = 0) {
  MapRequest request;
  request.times = times;
  request.rows = rows;
  request.stride = stride;
  request.threads = threads;
  const std::optional<MapImage> image = computeFrequencyMap(doc, request);
  EXPECT_TRUE(image.has_value());
  return image.value_or(MapImage{});
}

// Float rounding of the stored level, and the few ulps of double that the
// product of section gains differs by from their summed logarithms.
void expectSameLevel(float map, double expected, const char* what) {
  EXPECT_NEAR(map, expected, 1e-6 + 2e-7 * std::abs(expected)) << what;
}

class TimeFrequencyMap : public ::testing::Test {
protected:
  void SetUp() override { buildMovingChain(m_doc); }
  Document m_doc;
};

// Each column is the response picture's chain response at that column's
// time, the amplitude included, at each row's frequency.
TEST_F(TimeFrequencyMap, AColumnIsTheResponseViewsChainAtItsTime) {
  const std::vector<double> times = evenTimes(40, -0.2, 1.6);
  const int rows = 90;
  const MapImage image = mapOf(m_doc, times, rows);
  ASSERT_EQ(image.columns, 40);
  ASSERT_EQ(image.rows, rows);
  const MapFrequencies axis = mapFrequencies(rows, mapSampleRate(m_doc));
  for (int c = 0; c < image.columns; ++c) {
    const ChainResponse response =
        chainResponseAt(m_doc.filters(), m_doc.ampFilter(), times[static_cast<std::size_t>(c)]);
    for (int r = 0; r < rows; ++r)
      expectSameLevel(image.at(c, r), chainLevelDb(response, axis.frequency(r)), "column");
  }
}

TEST_F(TimeFrequencyMap, TheLevelIncludesTheAmplitudesGain) {
  Document flat;
  flat.addFilter(); // type None: 0 dB everywhere
  addPoints(flat.ampCurve(), {{0, -10}});
  const MapImage image = mapOf(flat, {0.0, 1.0}, 8);
  // A curve value of -10 scales the samples by 10^(-10/10): -20 dB.
  for (const float v : image.db)
    EXPECT_NEAR(v, -20.0, 1e-9);
}

TEST_F(TimeFrequencyMap, ColouredSourcesAddTheirLevelToEveryColumn) {
  const std::vector<double> times = evenTimes(6, 0.0, 1.2);
  const int rows = 40;
  const MapImage white = mapOf(m_doc, times, rows);
  const MapFrequencies axis = mapFrequencies(rows, mapSampleRate(m_doc));
  for (const SourceColor color : {SourceColor::Pink, SourceColor::Brown}) {
    m_doc.setSource({color, 0.5});
    const MapImage coloured = mapOf(m_doc, times, rows);
    for (int c = 0; c < coloured.columns; ++c)
      for (int r = 0; r < rows; ++r)
        expectSameLevel(coloured.at(c, r),
                        white.at(c, r) + sourceLevelDb(color, axis.frequency(r),
                                                       static_cast<float>(mapSampleRate(m_doc))),
                        sourceColorName(color));
  }
}

TEST_F(TimeFrequencyMap, ThreadsAndCopiesLeaveTheResultAlone) {
  const std::vector<double> times = evenTimes(64, 0, 1.5);
  const MapImage one = mapOf(m_doc, times, 50, 1, 1);
  for (const int threads : {2, 7, 16})
    EXPECT_EQ(mapOf(m_doc, times, 50, 1, threads).db, one.db) << threads << " threads";
  EXPECT_EQ(mapOf(*m_doc.clone(), times, 50, 1, 3).db, one.db);
}

// Unasked, the map takes one thread per CPU the process may run on: more
// only take turns.
TEST_F(TimeFrequencyMap, TakesTheCpusTheProcessMayUse) {
  MapRequest request;
  request.times = evenTimes(400, 0, 1.5);
  request.rows = 10;
  const std::vector<int> cpus = allowedCpus();
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cpus.size())
      continue;
    int threads = 0;
    ASSERT_TRUE(runConfined(cpus, count, [&] { threads = frequencyMapThreads(request, m_doc); }));
    EXPECT_EQ(threads, static_cast<int>(count));
  }
  request.threads = 3;
  EXPECT_EQ(frequencyMapThreads(request, m_doc), 3);
}

// The coarse pass computes every Stride-th column and row and the last
// ones exactly and interpolates linearly in dB between them.
TEST_F(TimeFrequencyMap, TheCoarsePassInterpolatesBetweenComputedPoints) {
  const std::vector<double> times = evenTimes(43, 0, 1.5);
  const int rows = 37, stride = 4;
  const MapImage full = mapOf(m_doc, times, rows);
  const MapImage coarse = mapOf(m_doc, times, rows, stride);
  const auto computed = [](int i, int n) { return i % stride == 0 || i == n - 1; };
  for (int c = 0; c < full.columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      if (computed(c, full.columns) && computed(r, rows)) {
        EXPECT_EQ(coarse.at(c, r), full.at(c, r)) << c << "," << r;
      }
    }
  }
  // Row 1 of column 0 lies a quarter of the way from row 0 to row 4;
  // column 41 halfway from column 40 to the last, 42.
  EXPECT_NEAR(coarse.at(0, 1), full.at(0, 0) + (full.at(0, 4) - full.at(0, 0)) * 0.25f, 1e-4);
  EXPECT_NEAR(coarse.at(41, 0), full.at(40, 0) + (full.at(42, 0) - full.at(40, 0)) * 0.5f, 1e-4);
}

TEST_F(TimeFrequencyMap, ACancelledMapGivesNothing) {
  std::atomic<bool> cancel{true};
  MapRequest request;
  request.times = evenTimes(100, 0, 1);
  request.rows = 20;
  request.cancel = &cancel;
  EXPECT_FALSE(computeFrequencyMap(m_doc, request).has_value());
}

TEST_F(TimeFrequencyMap, EmptyAndDegenerateRequests) {
  EXPECT_TRUE(mapOf(m_doc, {}, 10).db.empty());
  EXPECT_TRUE(mapOf(m_doc, {0.0}, 0).db.empty());
  const MapImage single = mapOf(m_doc, {0.3}, 1, 8);
  ASSERT_EQ(single.db.size(), 1u);
  EXPECT_TRUE(std::isfinite(single.db[0]));
}

// Bad curve values (a gain far beyond any sense, not-a-number times) give
// finite levels or the floor, never a crash or naN.
TEST_F(TimeFrequencyMap, WildValuesStayFinite) {
  addPoints(m_doc.filter(1).curve(2), {{2, 1e6}});
  const MapImage image = mapOf(m_doc, {2.0, std::nan(""), 1e300}, 16);
  for (const float v : image.db)
    EXPECT_FALSE(std::isnan(v));
}

struct AxisCase {
  double rate;
  double high;
};

TEST(MapFrequencyAxis, RunsFrom20HzToTheLowerOf20kHzAndHalfTheRate) {
  for (const AxisCase& testCase : {AxisCase{44100, 20000}, AxisCase{96000, 20000},
                                   AxisCase{32000, 16000}, AxisCase{8000, 4000}}) {
    const MapFrequencies axis = mapFrequencies(300, testCase.rate);
    EXPECT_EQ(axis.low, 20.0);
    EXPECT_EQ(axis.high, testCase.high) << testCase.rate;
    // Row centres lie half a row inside the ends; rowOf inverts Frequency.
    EXPECT_NEAR(axis.rowOf(testCase.high), -0.5, 1e-9);
    EXPECT_NEAR(axis.rowOf(20.0), 299.5, 1e-9);
    for (const int r : {0, 17, 299})
      EXPECT_NEAR(axis.rowOf(axis.frequency(r)), r, 1e-9);
    EXPECT_GT(axis.frequency(0), axis.frequency(1));
  }
}

} // namespace

} // namespace quellora
