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
  struct TCase {
    const char* Text;
    CurveVariation Vary;
  };
  const TCase Cases[] = {
      {"time:5%,level:2dB,freq:10%", {5, 2, 10}},
      {"freq:10%,time:5%", {5, 0, 10}},
      {"level:2.5db", {0, 2.5, 0}},
      {" TIME : 50 % , Level:24dB", {50, 24, 0}},
      {"time:0%", {0, 0, 0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(parseCurveVariation(C.Text), C.Vary);
    EXPECT_EQ(parseCurveVariation(C.Text).any(), C.Vary.time + C.Vary.level + C.Vary.frequency > 0);
  }
  for (const CurveVariation& Vary :
       {CurveVariation{5, 2, 10}, CurveVariation{0.1, 0, 33.25}, CurveVariation{0, 24, 0}})
    EXPECT_EQ(parseCurveVariation(curveVariationText(Vary)), Vary);
  EXPECT_EQ(curveVariationText({5, 2, 10}), "time:5%,level:2dB,freq:10%");
  EXPECT_EQ(curveVariationText({}), "");
}

TEST(CurveVariationText, RefusesWhatItCannotReadSayingWhy) {
  const std::pair<const char*, const char*> Cases[] = {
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
  for (const auto& [Text, Says] : Cases) {
    SCOPED_TRACE(Text);
    try {
      parseCurveVariation(Text);
      ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& Error) {
      EXPECT_EQ(std::string(Error.what()), Says);
    }
  }
}

// A design with smooth and corner nodes on every kind of curve.
void MakeDesign(Document& Doc) {
  AddPoints(Doc.ampCurve(), {{0, -3}, {1, 2}, {1.5, -6}, {4, 0}});
  for (int F = 0; F < 2; ++F) {
    Doc.addFilter();
    Doc.setFilterType(F, F == 0 ? FilterType::LowPass : FilterType::Peak);
    AddPoints(Doc.filter(F).curve(0), {{0, 500}, {0.5, 1500}, {2, 900}, {3, 21000}, {4, 600}});
    AddPoints(Doc.filter(F).curve(1), {{0, 40}, {2, 60}, {4, 40}});
    AddPoints(Doc.filter(F).curve(2), {{0, 3}, {4, 3}});
  }
  for (Curve* curve : {&Doc.ampCurve(), &Doc.filter(0).curve(0), &Doc.filter(1).curve(0)})
    for (int I = 0; I < curve->count(); ++I) {
      CurveNode& Node = curve->nodes(I);
      Node.smooth = I % 2 == 0;
      Node.xIn = -0.1;
      Node.yIn = Node.smooth ? -0.5 : 0.7;
      Node.xOut = 0.2;
      Node.yOut = Node.smooth ? 1.0 : -0.3;
    }
}

std::vector<const Curve*> CurvesOf(const Document& Doc) {
  std::vector<const Curve*> Curves{&Doc.ampCurve()};
  for (const auto& filter : Doc.filters())
    for (int K = 0; K < 3; ++K)
      Curves.push_back(&filter->curve(K));
  return Curves;
}

TEST(CurveVariation, NothingAskedChangesNothing) {
  Document Doc;
  MakeDesign(Doc);
  const std::string Design = documentXMLText(Doc);
  varyCurves(Doc, {}, 12345);
  EXPECT_EQ(documentXMLText(Doc), Design);
}

// At the largest amounts and over many seeds: node order kept, first and
// last times kept, values inside the limits (or where they were), handles
// keeping their share of the segment and their direction.
TEST(CurveVariation, KeepsOrderEndsLimitsAndHandleShapes) {
  Document Design;
  MakeDesign(Design);
  Design.ampCurve().nodes(1).y = 39.0;          // near the top of the amplitude
  Design.filter(1).curve(0).nodes(3).y = 30000; // already beyond the frequency limit
  const std::vector<const Curve*> Before = CurvesOf(Design);
  bool Moved = false;
  for (std::uint32_t Seed = 1; Seed <= 300; ++Seed) {
    SCOPED_TRACE(Seed);
    const std::unique_ptr<Document> Doc = Design.clone();
    varyCurves(*Doc, {MaxTimeVariation, MaxLevelVariation, MaxFrequencyVariation}, Seed);
    const std::vector<const Curve*> After = CurvesOf(*Doc);
    for (std::size_t C = 0; C < After.size(); ++C) {
      const Curve& Old = *Before[C];
      const Curve& New = *After[C];
      const int N = New.count();
      ASSERT_EQ(N, Old.count());
      if (N == 0)
        continue;
      EXPECT_EQ(New.nodes(0).x, Old.nodes(0).x);
      EXPECT_EQ(New.nodes(N - 1).x, Old.nodes(N - 1).x);
      for (int I = 0; I + 1 < N; ++I) {
        ASSERT_LT(New.nodes(I).x, New.nodes(I + 1).x) << C << ' ' << I;
        const double Stretch =
            (New.nodes(I + 1).x - New.nodes(I).x) / (Old.nodes(I + 1).x - Old.nodes(I).x);
        EXPECT_NEAR(New.nodes(I).xOut, Old.nodes(I).xOut * Stretch, 1e-12);
        EXPECT_NEAR(New.nodes(I + 1).xIn, Old.nodes(I + 1).xIn * Stretch, 1e-12);
      }
      for (int I = 0; I < N; ++I) {
        const CurveNode& A = Old.nodes(I);
        const CurveNode& B = New.nodes(I);
        Moved = Moved || A.x != B.x;
        // Each handle points the way it did (its slope, times the value's
        // own factor on a frequency curve).
        const double Factor = A.y != 0.0 ? B.y / A.y : 1.0;
        const double Scale = C == 1 || C == 4 ? Factor : 1.0;
        if (A.xOut != 0.0) {
          EXPECT_NEAR(B.yOut / B.xOut, A.yOut / A.xOut * Scale, 1e-9);
        }
        if (A.xIn != 0.0) {
          EXPECT_NEAR(B.yIn / B.xIn, A.yIn / A.xIn * Scale, 1e-9);
        }
      }
    }
    const Curve& Amp = Doc->ampCurve();
    for (int I = 0; I < Amp.count(); ++I) {
      EXPECT_LE(Amp.nodes(I).y, AmplitudeLimits.highest);
      EXPECT_LE(std::abs(Amp.nodes(I).y - Design.ampCurve().nodes(I).y), MaxLevelVariation);
    }
    for (int F = 0; F < 2; ++F) {
      const Curve& Freq = Doc->filter(F).curve(0);
      for (int I = 0; I < Freq.count(); ++I) {
        const double Old = Design.filter(F).curve(0).nodes(I).y;
        EXPECT_LE(Freq.nodes(I).y, std::max(FrequencyLimits.highest, Old));
        EXPECT_GE(Freq.nodes(I).y, Old * 0.5);
        EXPECT_LE(Freq.nodes(I).y, Old * 1.5);
      }
      // Bandwidth and gain keep their values.
      for (int K = 1; K < 3; ++K)
        for (int I = 0; I < Doc->filter(F).curve(K).count(); ++I)
          EXPECT_EQ(Doc->filter(F).curve(K).nodes(I).y, Design.filter(F).curve(K).nodes(I).y);
    }
  }
  EXPECT_TRUE(Moved);
}

// The draws, two per node (time, then value), curve by curve in the
// document's order, from SplitMix64 started at the seed: the numbers a
// member gets follow from the seed alone, and asking for one change leaves
// what another does as it was.
TEST(CurveVariation, DrawsInAFixedOrderFromTheSeed) {
  Document Design;
  MakeDesign(Design);
  const std::uint32_t Seed = 0x6BEE0DED;
  const CurveVariation Vary{10, 3, 20};
  const std::unique_ptr<Document> Doc = Design.clone();
  varyCurves(*Doc, Vary, Seed);

  GustRandom Random(Seed);
  const std::vector<const Curve*> Old = CurvesOf(Design);
  const std::vector<const Curve*> New = CurvesOf(*Doc);
  for (std::size_t C = 0; C < Old.size(); ++C) {
    for (int I = 0; I < Old[C]->count(); ++I) {
      SCOPED_TRACE(std::to_string(C) + " " + std::to_string(I));
      const double U = Random.uniform();
      const double V = Random.uniform();
      const CurveNode& A = Old[C]->nodes(I);
      double X = A.x;
      if (I > 0 && I + 1 < Old[C]->count())
        X += U * 0.1 * std::min(A.x - Old[C]->nodes(I - 1).x, Old[C]->nodes(I + 1).x - A.x);
      EXPECT_EQ(New[C]->nodes(I).x, X);
      const double Y = C == 0             ? A.y + V * 3
                       : C == 1 || C == 4 ? std::min(A.y * (1 + V * 0.2), 22050.0)
                                          : A.y;
      EXPECT_EQ(New[C]->nodes(I).y, Y);
    }
  }
  // Pinned, against a change of the generator or of the order.
  EXPECT_EQ(floatText(Doc->ampCurve().nodes(1).x), "0.954");

  // Time alone moves the nodes exactly as before and keeps the values.
  const std::unique_ptr<Document> TimeOnly = Design.clone();
  varyCurves(*TimeOnly, {10, 0, 0}, Seed);
  const std::vector<const Curve*> Timed = CurvesOf(*TimeOnly);
  for (std::size_t C = 0; C < Old.size(); ++C)
    for (int I = 0; I < Old[C]->count(); ++I) {
      EXPECT_EQ(Timed[C]->nodes(I).x, New[C]->nodes(I).x);
      EXPECT_EQ(Timed[C]->nodes(I).y, Old[C]->nodes(I).y);
    }
}

// The 100 ms RMS level of a file in dB, window by window.
std::vector<double> Envelope(const std::string& Path) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  if (!File)
    return {};
  std::vector<float> Samples(static_cast<std::size_t>(Info.frames * Info.channels));
  sf_readf_float(File, Samples.data(), Info.frames);
  sf_close(File);
  const std::size_t Window = static_cast<std::size_t>(Info.samplerate / 10 * Info.channels);
  std::vector<double> Levels;
  for (std::size_t At = 0; At + Window <= Samples.size(); At += Window) {
    double Sum = 0.0;
    for (std::size_t I = At; I < At + Window; ++I)
      Sum += static_cast<double>(Samples[I]) * Samples[I];
    Levels.push_back(10.0 * std::log10(Sum / static_cast<double>(Window) + 1e-20));
  }
  return Levels;
}

double Correlation(const std::vector<double>& A, const std::vector<double>& B) {
  const std::size_t N = std::min(A.size(), B.size());
  double MeanA = 0.0, MeanB = 0.0;
  for (std::size_t I = 0; I < N; ++I) {
    MeanA += A[I] / static_cast<double>(N);
    MeanB += B[I] / static_cast<double>(N);
  }
  double AB = 0.0, AA = 0.0, BB = 0.0;
  for (std::size_t I = 0; I < N; ++I) {
    AB += (A[I] - MeanA) * (B[I] - MeanB);
    AA += (A[I] - MeanA) * (A[I] - MeanA);
    BB += (B[I] - MeanB) * (B[I] - MeanB);
  }
  return AB / std::sqrt(AA * BB);
}

// The mean correlation over every pair of the envelopes of five variations
// of the wind example.
double MeanPairwiseCorrelation(const CurveVariation& Vary) {
  Document Doc;
  Doc.open(TestData("../../examples/wind.crv"));
  RenderSettings Settings;
  Settings.duration = documentTimeSpan(Doc)->last;
  Settings.vary = Vary;
  TTempDir Dir;
  const auto Reports = renderVariations(Doc, Dir.File("wind.wav"), Settings, 5, 5);
  std::vector<std::vector<double>> Envelopes;
  for (const RenderReport& Report : *Reports)
    Envelopes.push_back(Envelope(Report.path));
  double Sum = 0.0;
  int Pairs = 0;
  for (std::size_t I = 0; I < Envelopes.size(); ++I)
    for (std::size_t J = I + 1; J < Envelopes.size(); ++J, ++Pairs)
      Sum += Correlation(Envelopes[I], Envelopes[J]);
  return Sum / Pairs;
}

TEST(CurveVariation, MakesTheMembersOfASetLessAlike) {
  const double Reseeded = MeanPairwiseCorrelation({});
  const double Varied = MeanPairwiseCorrelation(parseCurveVariation("time:5%,level:2dB,freq:10%"));
  std::cout << "mean pairwise correlation of the 100 ms RMS envelopes of five wind "
               "variations: reseeded "
            << Reseeded << ", varied " << Varied << '\n';
  RecordProperty("Reseeded", std::to_string(Reseeded));
  RecordProperty("Varied", std::to_string(Varied));
  EXPECT_GT(Reseeded, 0.95);
  EXPECT_LT(Varied, Reseeded - 0.1);
}

} // namespace

} // namespace quellora
