// Pixels of the frequency-response picture.

#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

#include "app/dpResponseView.h"
#include "curve/dpCurve.h"
#include "doc/dpDocument.h"
#include "plot/dpMemBmp.h"
#include "synth/dpFilter.h"

namespace quellora {

namespace {

constexpr int W = 146;
constexpr int H = 375;
constexpr int C = W / 2;
const QColor White(255, 255, 255);
const QColor Octave(96, 170, 238);
const QColor Bar(224, 224, 224);
const QColor OctaveInBar(176, 204, 221);

QColor Grey(int X) {
  return QColor(X, X, X);
}

std::set<int> OctaveRows() {
  std::set<int> Rows;
  for (int K = 0; K <= 10; ++K)
    Rows.insert(responseRow(20000.0 / (1 << K), H));
  return Rows;
}

void AddNode(TdCurve& Curve, double X, double Y) {
  TdCurveNode Node;
  Node.X = X;
  Node.Y = Y;
  Curve.AddNode(Node);
}

class ResponsePicture : public ::testing::Test {
protected:
  QColor Pixel(int X, int Y) const { return Surface.Canvas().pixelColor(X, Y); }
  void Draw(int Selected = -1, double Time = 0.0) { drawResponse(Surface, Doc, Selected, Time); }

  TdDocument Doc;
  TdMemBmp Surface{W, H};
};

} // namespace

TEST(ResponseRows, OctaveRowsForAPictureOf375) {
  const int Expected[10] = {0, 38, 75, 113, 151, 188, 226, 263, 301, 339};
  for (int K = 0; K < 10; ++K)
    EXPECT_EQ(responseRow(20000.0 / (1 << K), H), Expected[K]) << K;
  // The eleventh line, 19.53125 Hz, falls below the picture.
  EXPECT_GE(responseRow(20000.0 / 1024, H), H);
  EXPECT_DOUBLE_EQ(responseFrequency(H, H), 20000.0);
}

TEST(ResponseRows, OctaveLabels) {
  const char* Expected[11] = {"20000", "10000",  "5000",  "2500",  "1250", "625",
                              "312.5", "156.25", "78.13", "39.06", "19.53"};
  for (int K = 0; K <= 10; ++K)
    EXPECT_EQ(octaveLabel(20000.0 / (1 << K)), Expected[K]) << K;
}

TEST_F(ResponsePicture, WithoutFiltersOnlyWhiteAndOctaveLines) {
  Draw();
  const std::set<int> Rows = OctaveRows();
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const QColor Expected = Rows.count(Y) ? Octave : White;
      ASSERT_EQ(Pixel(X, Y), Expected) << X << "," << Y;
    }
}

TEST_F(ResponsePicture, ANoneFilterEndsEveryBarAtTheMiddle) {
  Doc.AddFilter();
  Draw();
  const std::set<int> Rows = OctaveRows();
  for (int Y = 0; Y < H; ++Y) {
    if (Rows.count(Y)) {
      // Inside the bar the octave line is paler; its end is mixed (r = 0).
      EXPECT_EQ(Pixel(0, Y), OctaveInBar) << Y;
      EXPECT_EQ(Pixel(C, Y), Grey(96)) << Y;
      EXPECT_EQ(Pixel(C + 1, Y), Octave) << Y;
      continue;
    }
    EXPECT_EQ(Pixel(0, Y), Bar) << Y;
    EXPECT_EQ(Pixel(C - 1, Y), Bar) << Y;
    EXPECT_EQ(Pixel(C, Y), Grey(96)) << Y;
    EXPECT_EQ(Pixel(C + 1, Y), Grey(255)) << Y;
    EXPECT_EQ(Pixel(C + 2, Y), White) << Y;
  }
}

TEST_F(ResponsePicture, TenDecibelsOfAmplitudeMoveTheBarEnds25Pixels) {
  Doc.AddFilter();
  AddNode(Doc.AmpCurve(), 0.0, 10.0);
  Draw();
  for (int Y : {1, 100, 200, 374}) {
    EXPECT_EQ(Pixel(C + 24, Y), Bar) << Y;
    EXPECT_EQ(Pixel(C + 25, Y), Grey(96)) << Y;
    EXPECT_EQ(Pixel(C + 26, Y), Grey(255)) << Y;
  }
}

TEST_F(ResponsePicture, AmplitudeIsTakenAtTheCursorTime) {
  // A straight rise from 0 dB at 0 s to 10 dB at 10 s.
  Doc.AddFilter();
  AddNode(Doc.AmpCurve(), 0.0, 0.0);
  AddNode(Doc.AmpCurve(), 10.0, 10.0);
  Draw(-1, 5.0);
  // 5 dB: the bar ends at C + 12.5, so r = 0.5.
  EXPECT_EQ(Pixel(C + 11, 200), Bar);
  EXPECT_EQ(Pixel(C + 12, 200), Grey(64 + 96));
  EXPECT_EQ(Pixel(C + 13, 200), Grey(255 - 80));
  Draw(-1, 0.0);
  EXPECT_EQ(Pixel(C, 200), Grey(96));
}

TEST_F(ResponsePicture, SelectedFilterIsALineInItsColour) {
  const int I = Doc.AddFilter();
  Doc.SetFilterColor(I, 0x0000FF); // red
  Draw(I);
  for (int Y : {0, 50, 200, 374})
    EXPECT_EQ(Pixel(C, Y), QColor(255, 0, 0)) << Y;
}

TEST_F(ResponsePicture, ALowPassShortensTheBarsAboveTheCutoff) {
  const int I = Doc.AddFilter();
  Doc.SetFilterType(I, ft_LowPass);
  AddNode(Doc.Filter(I).Curve(0), 0.0, 1000.0);
  AddNode(Doc.Filter(I).Curve(1), 0.0, 20.0);
  Draw();
  const auto BarEnd = [this](int Y) {
    int X = 0;
    while (X < W && Pixel(X, Y) == Bar)
      ++X;
    return X;
  };
  // Far below the cutoff it passes at 0 dB; near 20 kHz it takes away tens
  // of decibels, half a pixel each.
  EXPECT_EQ(BarEnd(H - 2), C);
  EXPECT_LT(BarEnd(1), C - 20);
  EXPECT_GT(BarEnd(1), 0);
  for (int Y = 2; Y < H; ++Y)
    if (!OctaveRows().count(Y) && !OctaveRows().count(Y - 1)) {
      ASSERT_GE(BarEnd(Y) + 1, BarEnd(Y - 1)) << Y;
    }
}

TEST_F(ResponsePicture, FollowsTheSurfaceSize) {
  ResponseView View;
  View.resize(90, 200);
  View.draw(Doc, -1, 0.0);
  EXPECT_EQ(View.surface().Width(), 90);
  EXPECT_EQ(View.surface().Height(), 200);
  EXPECT_EQ(View.surface().Canvas().pixelColor(10, 0), Octave);
}

// The picture is computed from the curves alone: drawing changes no filter
// of the document, and a picture does not depend on the ones drawn before
// it (a time just one coefficient block after the last, on moving curves,
// included).
TEST_F(ResponsePicture, DrawingTouchesNoFilterAndForgetsEarlierPictures) {
  for (int K = 0; K < 3; ++K) {
    const int I = Doc.AddFilter();
    Doc.SetFilterType(I, K == 1 ? ft_Peak : ft_LowPass);
    AddNode(Doc.Filter(I).Curve(0), 0.0, 300.0 + 400.0 * K);
    AddNode(Doc.Filter(I).Curve(0), 2.0, 6000.0);
    AddNode(Doc.Filter(I).Curve(1), 0.0, 20.0);
    AddNode(Doc.Filter(I).Curve(2), 0.0, 2.0);
  }
  AddNode(Doc.AmpCurve(), 0.0, -3.0);
  AddNode(Doc.AmpCurve(), 2.0, 6.0);
  std::vector<std::unique_ptr<TdFilter>> Untouched;
  for (const auto& Filter : Doc.Filters())
    Untouched.push_back(TdFilter::CreateCopy(*Filter));
  const auto Gain = TdFilter::CreateCopy(Doc.AmpFilter());

  constexpr double Block = 0.01;
  for (const double Time : {0.5031, 0.5031 + Block, 1.2, 0.0}) {
    SCOPED_TRACE(Time);
    Draw(1, Time);
    const QImage After = Surface.Canvas().copy();
    TdDocument Fresh;
    TdMemBmp FreshSurface{W, H};
    for (const auto& Filter : Doc.Filters()) {
      const int I = Fresh.AddFilter();
      Fresh.SetFilterType(I, Filter->Type());
      for (int K = 0; K < 3; ++K)
        for (int N = 0; N < Filter->Curve(K).Count(); ++N)
          Fresh.Filter(I).Curve(K).AddNode(Filter->Curve(K).Nodes(N));
    }
    for (int N = 0; N < Doc.AmpCurve().Count(); ++N)
      Fresh.AmpCurve().AddNode(Doc.AmpCurve().Nodes(N));
    drawResponse(FreshSurface, Fresh, 1, Time);
    EXPECT_EQ(After, FreshSurface.Canvas());
  }
  for (int I = 0; I < Doc.FilterCount(); ++I)
    EXPECT_TRUE(Doc.Filter(I).SameRenderState(*Untouched[I])) << I;
  EXPECT_TRUE(Doc.AmpFilter().SameRenderState(*Gain));
}

} // namespace quellora
