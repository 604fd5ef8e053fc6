// Pixels of the frequency-response picture.

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

#include "app/ResponseView.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "plot/MemBmp.h"
#include "synth/Filter.h"

namespace quellora {

namespace {

constexpr int W = 146;
constexpr int H = 375;
constexpr int C = W / 2;
const QColor WhitePixel(255, 255, 255);
const QColor Octave(96, 170, 238);
const QColor Bar(224, 224, 224);
const QColor OctaveInBar(176, 204, 221);

QColor Grey(int X) {
  return QColor(X, X, X);
}

constexpr double GridFrequencies[] = {20.0,   50.0,   100.0,  200.0,   500.0,
                                      1000.0, 2000.0, 5000.0, 10000.0, 20000.0};

// The rows of the grid lines at round frequencies.
std::set<int> GridRows() {
  std::set<int> Rows;
  for (const double F : GridFrequencies)
    if (responseRow(F, H) < H)
      Rows.insert(responseRow(F, H));
  return Rows;
}

// Whether a label of a picture with filters covers the pixel.
bool InLabel(int X, int Y) {
  static const std::vector<ResponseLabel> Labels = responseLabels(W, H);
  for (const ResponseLabel& Label : Labels)
    if (Label.box.contains(X, Y))
      return true;
  return false;
}

void AddNode(Curve& curve, double X, double Y) {
  CurveNode Node;
  Node.x = X;
  Node.y = Y;
  curve.addNode(Node);
}

class ResponsePicture : public ::testing::Test {
protected:
  QColor Pixel(int X, int Y) const { return Surface.canvas().pixelColor(X, Y); }
  void Draw(int Selected = -1, double time = 0.0) { drawResponse(Surface, Doc, Selected, time); }

  Document Doc;
  MemBmp Surface{W, H};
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

TEST(ResponseRows, GridLabelsReadAsRoundNumbers) {
  const char* Expected[10] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
  for (int K = 0; K < 10; ++K)
    EXPECT_EQ(frequencyLabel(GridFrequencies[K]), Expected[K]) << K;
  EXPECT_EQ(frequencyLabel(2500.0), "2.5k");
  EXPECT_EQ(decibelLabel(0.0), "0 dB");
  EXPECT_EQ(decibelLabel(60.0), "+60");
  EXPECT_EQ(decibelLabel(-120.0), "-120");
}

TEST(ResponseRows, LabelsOfAPictureOf375) {
  std::vector<QString> Frequencies;
  std::vector<ResponseLabel> Levels;
  for (const ResponseLabel& Label : responseLabels(W, H)) {
    if (Label.tick >= 0) {
      EXPECT_EQ(Label.box.top() + Label.box.height(), H);
      Levels.push_back(Label);
      continue;
    }
    Frequencies.push_back(Label.text);
    // One pixel inside the right border, the top at the line's row.
    EXPECT_EQ(Label.box.right(), W - 2) << Label.text.toStdString();
  }
  // 20 Hz is the bottom edge itself: its row lies just below the picture.
  const std::vector<QString> Round = {"20k", "10k", "5k", "2k", "1k", "500", "200", "100", "50"};
  EXPECT_EQ(Frequencies, Round);
  // Every 60 dB, each text right of its tick, 0 dB in the middle column,
  // 0.5 pixel per dB; "+120" would reach beyond the right border.
  std::vector<QString> Texts;
  for (const ResponseLabel& Label : Levels) {
    Texts.push_back(Label.text);
    const double Db = Label.text == "0 dB" ? 0.0 : Label.text.toDouble();
    EXPECT_EQ(Label.tick, C + Db / 2) << Label.text.toStdString();
    EXPECT_EQ(Label.box.left(), Label.tick);
    EXPECT_GE(Label.box.left(), 0);
    EXPECT_LT(Label.box.right(), W);
  }
  EXPECT_EQ(Texts, (std::vector<QString>{"-120", "-60", "0 dB", "+60"}));
  for (std::size_t K = 0; K + 1 < Levels.size(); ++K)
    EXPECT_LT(Levels[K].box.right(), Levels[K + 1].box.left()) << K;
}

TEST(ResponseRows, LabelsOfASmallPictureDoNotOverlap) {
  for (const QSize Size : {QSize(146, 375), QSize(60, 90), QSize(20, 30), QSize(1, 1)}) {
    const std::vector<ResponseLabel> Labels = responseLabels(Size.width(), Size.height());
    for (std::size_t I = 0; I < Labels.size(); ++I)
      for (std::size_t J = I + 1; J < Labels.size(); ++J)
        EXPECT_FALSE(Labels[I].box.intersects(Labels[J].box))
            << Labels[I].text.toStdString() << " " << Labels[J].text.toStdString();
  }
}

TEST_F(ResponsePicture, WithoutFiltersOnlyWhiteAndGridLines) {
  Draw();
  const std::set<int> Rows = GridRows();
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const QColor Expected = Rows.count(Y) ? Octave : WhitePixel;
      ASSERT_EQ(Pixel(X, Y), Expected) << X << "," << Y;
    }
}

TEST_F(ResponsePicture, ANoneFilterEndsEveryBarAtTheMiddle) {
  Doc.addFilter();
  Draw();
  const std::set<int> Rows = GridRows();
  for (int Y = 0; Y < H; ++Y) {
    if (InLabel(C, Y) || InLabel(C + 2, Y))
      continue;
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
    EXPECT_EQ(Pixel(C + 2, Y), WhitePixel) << Y;
  }
}

TEST_F(ResponsePicture, TenDecibelsOfAmplitudeMoveTheBarEnds25Pixels) {
  Doc.addFilter();
  AddNode(Doc.ampCurve(), 0.0, 10.0);
  Draw();
  for (int Y : {1, 100, 201, 374}) {
    if (InLabel(C + 24, Y) || InLabel(C + 26, Y))
      continue;
    EXPECT_EQ(Pixel(C + 24, Y), Bar) << Y;
    EXPECT_EQ(Pixel(C + 25, Y), Grey(96)) << Y;
    EXPECT_EQ(Pixel(C + 26, Y), Grey(255)) << Y;
  }
}

TEST_F(ResponsePicture, AmplitudeIsTakenAtTheCursorTime) {
  // A straight rise from 0 dB at 0 s to 10 dB at 10 s.
  Doc.addFilter();
  AddNode(Doc.ampCurve(), 0.0, 0.0);
  AddNode(Doc.ampCurve(), 10.0, 10.0);
  Draw(-1, 5.0);
  // 5 dB: the bar ends at C + 12.5, so r = 0.5.
  EXPECT_EQ(Pixel(C + 11, 201), Bar);
  EXPECT_EQ(Pixel(C + 12, 201), Grey(64 + 96));
  EXPECT_EQ(Pixel(C + 13, 201), Grey(255 - 80));
  Draw(-1, 0.0);
  EXPECT_EQ(Pixel(C, 201), Grey(96));
}

TEST_F(ResponsePicture, SelectedFilterIsALineInItsColour) {
  const int I = Doc.addFilter();
  Doc.setFilterColor(I, 0x0000FF); // red
  Draw(I);
  for (int Y : {0, 50, 200, 374})
    EXPECT_EQ(Pixel(C, Y), QColor(255, 0, 0)) << Y;
}

TEST_F(ResponsePicture, ALowPassShortensTheBarsAboveTheCutoff) {
  const int I = Doc.addFilter();
  Doc.setFilterType(I, FilterType::LowPass);
  AddNode(Doc.filter(I).curve(0), 0.0, 1000.0);
  AddNode(Doc.filter(I).curve(1), 0.0, 20.0);
  Draw();
  const auto BarEnd = [this](int Y) {
    int X = 0;
    while (X < W && Pixel(X, Y) == Bar)
      ++X;
    return X;
  };
  // The rows no label crosses (the level labels run along the bottom).
  const auto Clear = [](int Y) {
    for (int X = 0; X < W; ++X)
      if (InLabel(X, Y))
        return false;
    return true;
  };
  int Low = H - 2;
  while (!Clear(Low))
    --Low;
  ASSERT_GT(Low, H - 30);
  // Far below the cutoff it passes at 0 dB; near 20 kHz it takes away tens
  // of decibels, half a pixel each.
  EXPECT_EQ(BarEnd(Low), C);
  EXPECT_LT(BarEnd(1), C - 20);
  EXPECT_GT(BarEnd(1), 0);
  for (int Y = 2; Y <= Low; ++Y)
    if (!GridRows().count(Y) && !GridRows().count(Y - 1) && Clear(Y) && Clear(Y - 1)) {
      ASSERT_GE(BarEnd(Y) + 1, BarEnd(Y - 1)) << Y;
    }
}

TEST_F(ResponsePicture, FollowsTheSurfaceSize) {
  ResponseView View;
  View.resize(90, 200);
  View.draw(Doc, -1, 0.0);
  EXPECT_EQ(View.surface().width(), 90);
  EXPECT_EQ(View.surface().height(), 200);
  EXPECT_EQ(View.surface().canvas().pixelColor(10, 0), Octave);
}

// The picture is computed from the curves alone: drawing changes no filter
// of the document, and a picture does not depend on the ones drawn before
// it (a time just one coefficient block after the last, on moving curves,
// included).
TEST_F(ResponsePicture, DrawingTouchesNoFilterAndForgetsEarlierPictures) {
  for (int K = 0; K < 3; ++K) {
    const int I = Doc.addFilter();
    Doc.setFilterType(I, K == 1 ? FilterType::Peak : FilterType::LowPass);
    AddNode(Doc.filter(I).curve(0), 0.0, 300.0 + 400.0 * K);
    AddNode(Doc.filter(I).curve(0), 2.0, 6000.0);
    AddNode(Doc.filter(I).curve(1), 0.0, 20.0);
    AddNode(Doc.filter(I).curve(2), 0.0, 2.0);
  }
  AddNode(Doc.ampCurve(), 0.0, -3.0);
  AddNode(Doc.ampCurve(), 2.0, 6.0);
  std::vector<std::unique_ptr<Filter>> Untouched;
  for (const auto& filter : Doc.filters())
    Untouched.push_back(Filter::createCopy(*filter));
  const auto Gain = Filter::createCopy(Doc.ampFilter());

  constexpr double block = 0.01;
  for (const double time : {0.5031, 0.5031 + block, 1.2, 0.0}) {
    SCOPED_TRACE(time);
    Draw(1, time);
    const QImage After = Surface.canvas().copy();
    Document Fresh;
    MemBmp FreshSurface{W, H};
    for (const auto& filter : Doc.filters()) {
      const int I = Fresh.addFilter();
      Fresh.setFilterType(I, filter->type());
      for (int K = 0; K < 3; ++K)
        for (int N = 0; N < filter->curve(K).count(); ++N)
          Fresh.filter(I).curve(K).addNode(filter->curve(K).nodes(N));
    }
    for (int N = 0; N < Doc.ampCurve().count(); ++N)
      Fresh.ampCurve().addNode(Doc.ampCurve().nodes(N));
    drawResponse(FreshSurface, Fresh, 1, time);
    EXPECT_EQ(After, FreshSurface.canvas());
  }
  for (int I = 0; I < Doc.filterCount(); ++I)
    EXPECT_TRUE(Doc.filter(I).sameRenderState(*Untouched[I])) << I;
  EXPECT_TRUE(Doc.ampFilter().sameRenderState(*Gain));
}

// The bars and the selected filter's line are drawn as they were before the
// grid moved to round frequencies and the labels came: the picture of a
// document of three filters matches one drawn then, but for the rows of the
// old and the new grid lines and the labels' places (then at the right edge
// under each octave line, now as responseLabels gives them).
TEST_F(ResponsePicture, TheCurvesAreDrawnAsBefore) {
  const struct {
    FilterType Type;
    double F, B, G;
    std::int32_t Color;
  } Filters[] = {{FilterType::LowPass, 3000.0, 20.0, 0.0, 0x2060C0},
                 {FilterType::Peak, 800.0, 50.0, 12.0, 0x0000FF},
                 {FilterType::HighShelf, 6000.0, 30.0, -8.0, 0x00A000}};
  for (const auto& F : Filters) {
    const int I = Doc.addFilter();
    Doc.setFilterType(I, F.Type);
    Doc.setFilterColor(I, F.Color);
    AddNode(Doc.filter(I).curve(0), 0.0, F.F);
    AddNode(Doc.filter(I).curve(1), 0.0, F.B);
    AddNode(Doc.filter(I).curve(2), 0.0, F.G);
  }
  AddNode(Doc.ampCurve(), 0.0, -2.0);
  Draw(1);
  const QImage Before = QImage(QString(QUELLORA_TEST_DATA) + "/pictures/response_curves.png")
                            .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(Before.size(), QSize(W, H));

  const std::set<int> OldRows = {0, 38, 75, 113, 151, 188, 226, 263, 301, 339};
  constexpr int OldLabelWidth = 40; // "156.25" and the like
  constexpr int OldLabelHeight = 14;
  const auto UnderOldLabel = [&OldRows](int X, int Y) {
    for (const int Row : OldRows)
      if (X >= W - OldLabelWidth && Y >= Row && Y < Row + OldLabelHeight)
        return true;
    return false;
  };
  const QColor Red(255, 0, 0);
  int Compared = 0, LinePixels = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      if (Before.pixelColor(X, Y) == Red) {
        ++LinePixels;
        ASSERT_EQ(Pixel(X, Y), Red) << X << "," << Y;
        continue;
      }
      if (OldRows.count(Y) || GridRows().count(Y) || UnderOldLabel(X, Y) || InLabel(X, Y))
        continue;
      ++Compared;
      ASSERT_EQ(Pixel(X, Y), Before.pixelColor(X, Y)) << X << "," << Y;
    }
  EXPECT_GT(LinePixels, H);
  EXPECT_GT(Compared, W * H * 3 / 4);
}

} // namespace quellora
