// Seeded changes of a design's curves: the text that asks for them, what
// they may and may not do to a curve, the fixed order of the draws, and how
// much less alike they make the members of a set.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sndfile.h>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/GustGenerator.h"
#include "curve/curve_helpers.h"
#include "doc/CurveLimits.h"
#include "doc/CurveVariation.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace {

TEST(CurveVariationText, ReadsEachKeyOnceInAnyOrder) {
  struct Case {
    const char* text;
    CurveVariation vary;
  };
  const Case cases[] = {
      {"time:5%,level:2dB,freq:10%", {5, 2, 10}},
      {"freq:10%,time:5%", {5, 0, 10}},
      {"level:2.5db", {0, 2.5, 0}},
      {" TIME : 50 % , Level:24dB", {50, 24, 0}},
      {"time:0%", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseCurveVariation(c.text), c.vary);
    EXPECT_EQ(parseCurveVariation(c.text).any(), c.vary.time + c.vary.level + c.vary.frequency > 0);
  }
  for (const CurveVariation& vary :
       {CurveVariation{5, 2, 10}, CurveVariation{0.1, 0, 33.25}, CurveVariation{0, 24, 0}})
    EXPECT_EQ(parseCurveVariation(curveVariationText(vary)), vary);
  EXPECT_EQ(curveVariationText({5, 2, 10}), "time:5%,level:2dB,freq:10%");
  EXPECT_EQ(curveVariationText({}), "");
}

TEST(CurveVariationText, RefusesWhatItCannotReadSayingWhy) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "the variation is empty; use time:P%, level:DdB and freq:P% (e.g. "
           "time:5%,level:2dB,freq:10%)"},
      {"pitch:3%", "unknown variation \"pitch:3%\"; use time:P%, level:DdB and freq:P% (e.g. "
                   "time:5%,level:2dB,freq:10%)"},
      {"time", "the variation \"time\" needs an amount after a colon (e.g. time:5%)"},
      {"time:5", "the variation \"time:5\" needs its unit: time:5%"},
      {"level:2", "the variation \"level:2\" needs its unit: level:2dB"},
      {"level:2%", "the variation \"level:2%\" is in dB, not %"},
      {"time:x%", "the amount in \"time:x%\" is not a number"},
      {"time:5%,time:3%", "the variation \"time\" is given twice"},
      {"time:50.5%", "the time variation must be from 0 % to 50 %, not 50.5 %"},
      {"level:25dB", "the level variation must be from 0 dB to 24 dB, not 25 dB"},
      {"freq:60%", "the frequency variation must be from 0 % to 50 %, not 60 %"},
      {"freq:-1%", "the frequency variation must be from 0 % to 50 %, not -1 %"},
      {"time:5%,", "unknown variation \"\"; use time:P%, level:DdB and freq:P% (e.g. "
                   "time:5%,level:2dB,freq:10%)"},
  };
  for (const auto& [text, says] : cases) {
    SCOPED_TRACE(text);
    try {
      parseCurveVariation(text);
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), says);
    }
  }
}

// A design with smooth and corner nodes on every kind of curve.
void makeDesign(Document& doc) {
  addPoints(doc.ampCurve(), {{0, -3}, {1, 2}, {1.5, -6}, {4, 0}});
  for (int f = 0; f < 2; ++f) {
    doc.addFilter();
    doc.setFilterType(f, f == 0 ? FilterType::LowPass : FilterType::Peak);
    addPoints(doc.filter(f).curve(0), {{0, 500}, {0.5, 1500}, {2, 900}, {3, 21000}, {4, 600}});
    addPoints(doc.filter(f).curve(1), {{0, 40}, {2, 60}, {4, 40}});
    addPoints(doc.filter(f).curve(2), {{0, 3}, {4, 3}});
  }
  for (Curve* curve : {&doc.ampCurve(), &doc.filter(0).curve(0), &doc.filter(1).curve(0)})
    for (int i = 0; i < curve->count(); ++i) {
      CurveNode& node = curve->nodes(i);
      node.smooth = i % 2 == 0;
      node.xIn = -0.1;
      node.yIn = node.smooth ? -0.5 : 0.7;
      node.xOut = 0.2;
      node.yOut = node.smooth ? 1.0 : -0.3;
    }
}

std::vector<const Curve*> curvesOf(const Document& doc) {
  std::vector<const Curve*> curves{&doc.ampCurve()};
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      curves.push_back(&filter->curve(k));
  return curves;
}

TEST(CurveVariation, NothingAskedChangesNothing) {
  Document doc;
  makeDesign(doc);
  const std::string design = documentXMLText(doc);
  varyCurves(doc, {}, 12345);
  EXPECT_EQ(documentXMLText(doc), design);
}

// At the largest amounts and over many seeds: node order kept, first and
// last times kept, values inside the limits (or where they were), handles
// keeping their share of the segment and their direction.
TEST(CurveVariation, KeepsOrderEndsLimitsAndHandleShapes) {
  Document design;
  makeDesign(design);
  design.ampCurve().nodes(1).y = 39.0;          // near the top of the amplitude
  design.filter(1).curve(0).nodes(3).y = 30000; // already beyond the frequency limit
  const std::vector<const Curve*> before = curvesOf(design);
  bool moved = false;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    const std::unique_ptr<Document> doc = design.clone();
    varyCurves(*doc, {MaxTimeVariation, MaxLevelVariation, MaxFrequencyVariation}, seed);
    const std::vector<const Curve*> after = curvesOf(*doc);
    for (std::size_t c = 0; c < after.size(); ++c) {
      const Curve& old = *before[c];
      const Curve& incoming = *after[c];
      const int n = incoming.count();
      ASSERT_EQ(n, old.count());
      if (n == 0)
        continue;
      EXPECT_EQ(incoming.nodes(0).x, old.nodes(0).x);
      EXPECT_EQ(incoming.nodes(n - 1).x, old.nodes(n - 1).x);
      for (int i = 0; i + 1 < n; ++i) {
        ASSERT_LT(incoming.nodes(i).x, incoming.nodes(i + 1).x) << c << ' ' << i;
        const double stretch =
            (incoming.nodes(i + 1).x - incoming.nodes(i).x) / (old.nodes(i + 1).x - old.nodes(i).x);
        EXPECT_NEAR(incoming.nodes(i).xOut, old.nodes(i).xOut * stretch, 1e-12);
        EXPECT_NEAR(incoming.nodes(i + 1).xIn, old.nodes(i + 1).xIn * stretch, 1e-12);
      }
      for (int i = 0; i < n; ++i) {
        const CurveNode& a = old.nodes(i);
        const CurveNode& b = incoming.nodes(i);
        moved = moved || a.x != b.x;
        // Each handle points the way it did (its slope, times the value's
        // own factor on a frequency curve).
        const double factor = a.y != 0.0 ? b.y / a.y : 1.0;
        const double scale = c == 1 || c == 4 ? factor : 1.0;
        if (a.xOut != 0.0) {
          EXPECT_NEAR(b.yOut / b.xOut, a.yOut / a.xOut * scale, 1e-9);
        }
        if (a.xIn != 0.0) {
          EXPECT_NEAR(b.yIn / b.xIn, a.yIn / a.xIn * scale, 1e-9);
        }
      }
    }
    const Curve& amp = doc->ampCurve();
    for (int i = 0; i < amp.count(); ++i) {
      EXPECT_LE(amp.nodes(i).y, AmplitudeLimits.highest);
      EXPECT_LE(std::abs(amp.nodes(i).y - design.ampCurve().nodes(i).y), MaxLevelVariation);
    }
    for (int f = 0; f < 2; ++f) {
      const Curve& freq = doc->filter(f).curve(0);
      for (int i = 0; i < freq.count(); ++i) {
        const double old = design.filter(f).curve(0).nodes(i).y;
        EXPECT_LE(freq.nodes(i).y, std::max(FrequencyLimits.highest, old));
        EXPECT_GE(freq.nodes(i).y, old * 0.5);
        EXPECT_LE(freq.nodes(i).y, old * 1.5);
      }
      // Bandwidth and gain keep their values.
      for (int k = 1; k < 3; ++k)
        for (int i = 0; i < doc->filter(f).curve(k).count(); ++i)
          EXPECT_EQ(doc->filter(f).curve(k).nodes(i).y, design.filter(f).curve(k).nodes(i).y);
    }
  }
  EXPECT_TRUE(moved);
}

// The draws, two per node (time, then value), curve by curve in the
// document's order, from SplitMix64 started at the seed: the numbers a
// member gets follow from the seed alone, and asking for one change leaves
// what another does as it was.
TEST(CurveVariation, DrawsInAFixedOrderFromTheSeed) {
  Document design;
  makeDesign(design);
  const std::uint32_t seed = 0x6BEE0DED;
  const CurveVariation vary{10, 3, 20};
  const std::unique_ptr<Document> doc = design.clone();
  varyCurves(*doc, vary, seed);

  GustRandom random(seed);
  const std::vector<const Curve*> old = curvesOf(design);
  const std::vector<const Curve*> incoming = curvesOf(*doc);
  for (std::size_t c = 0; c < old.size(); ++c) {
    for (int i = 0; i < old[c]->count(); ++i) {
      SCOPED_TRACE(std::to_string(c) + " " + std::to_string(i));
      const double u = random.uniform();
      const double v = random.uniform();
      const CurveNode& a = old[c]->nodes(i);
      double x = a.x;
      if (i > 0 && i + 1 < old[c]->count())
        x += u * 0.1 * std::min(a.x - old[c]->nodes(i - 1).x, old[c]->nodes(i + 1).x - a.x);
      EXPECT_EQ(incoming[c]->nodes(i).x, x);
      const double y = c == 0             ? a.y + v * 3
                       : c == 1 || c == 4 ? std::min(a.y * (1 + v * 0.2), 22050.0)
                                          : a.y;
      EXPECT_EQ(incoming[c]->nodes(i).y, y);
    }
  }
  // Pinned, against a change of the generator or of the order.
  EXPECT_EQ(floatText(doc->ampCurve().nodes(1).x), "0.954");

  // Time alone moves the nodes exactly as before and keeps the values.
  const std::unique_ptr<Document> timeOnly = design.clone();
  varyCurves(*timeOnly, {10, 0, 0}, seed);
  const std::vector<const Curve*> timed = curvesOf(*timeOnly);
  for (std::size_t c = 0; c < old.size(); ++c)
    for (int i = 0; i < old[c]->count(); ++i) {
      EXPECT_EQ(timed[c]->nodes(i).x, incoming[c]->nodes(i).x);
      EXPECT_EQ(timed[c]->nodes(i).y, old[c]->nodes(i).y);
    }
}

// The 100 ms RMS level of a file in dB, window by window.
std::vector<double> envelope(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  const std::size_t window = static_cast<std::size_t>(info.samplerate / 10 * info.channels);
  std::vector<double> levels;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0.0;
    for (std::size_t i = at; i < at + window; ++i)
      sum += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(10.0 * std::log10(sum / static_cast<double>(window) + 1e-20));
  }
  return levels;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double meanA = 0.0, meanB = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    meanA += a[i] / static_cast<double>(n);
    meanB += b[i] / static_cast<double>(n);
  }
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - meanA) * (b[i] - meanB);
    aa += (a[i] - meanA) * (a[i] - meanA);
    bb += (b[i] - meanB) * (b[i] - meanB);
  }
  return ab / std::sqrt(aa * bb);
}

// The mean correlation over every pair of the envelopes of five variations
// of the wind example.
double meanPairwiseCorrelation(const CurveVariation& vary) {
  Document doc;
  doc.open(testData("../../examples/wind.crv"));
  RenderSettings settings;
  settings.duration = documentTimeSpan(doc)->last;
  settings.vary = vary;
  TempDir dir;
  const auto reports = renderVariations(doc, dir.file("wind.wav"), settings, 5, 5);
  std::vector<std::vector<double>> envelopes;
  for (const RenderReport& report : *reports)
    envelopes.push_back(envelope(report.path));
  double sum = 0.0;
  int pairs = 0;
  for (std::size_t i = 0; i < envelopes.size(); ++i)
    for (std::size_t j = i + 1; j < envelopes.size(); ++j, ++pairs)
      sum += correlation(envelopes[i], envelopes[j]);
  return sum / pairs;
}

TEST(CurveVariation, MakesTheMembersOfASetLessAlike) {
  const double reseeded = meanPairwiseCorrelation({});
  const double varied = meanPairwiseCorrelation(parseCurveVariation("time:5%,level:2dB,freq:10%"));
  std::cout << "mean pairwise correlation of the 100 ms RMS envelopes of five wind "
               "variations: reseeded "
            << reseeded << ", varied " << varied << '\n';
  RecordProperty("Reseeded", std::to_string(reseeded));
  RecordProperty("Varied", std::to_string(varied));
  EXPECT_GT(reseeded, 0.95);
  EXPECT_LT(varied, reseeded - 0.1);
}

} // namespace

} // namespace quellora
