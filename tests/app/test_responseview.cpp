// Pixels of the frequency-response picture.

#include <QImage>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <utility>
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

QColor grey(int x) {
  return QColor(x, x, x);
}

constexpr double GridFrequencies[] = {20.0,   50.0,   100.0,  200.0,   500.0,
                                      1000.0, 2000.0, 5000.0, 10000.0, 20000.0};

// The rows of the grid lines at round frequencies.
std::set<int> gridRows() {
  std::set<int> rows;
  for (const double f : GridFrequencies)
    if (responseRow(f, H) < H)
      rows.insert(responseRow(f, H));
  return rows;
}

// Whether a label of a picture with filters covers the pixel.
bool inLabel(int x, int y) {
  static const std::vector<ResponseLabel> labels = responseLabels(W, H);
  for (const ResponseLabel& label : labels)
    if (label.box.contains(x, y))
      return true;
  return false;
}

void addNode(Curve& curve, double x, double y) {
  CurveNode node;
  node.x = x;
  node.y = y;
  curve.addNode(node);
}

class ResponsePicture : public ::testing::Test {
protected:
  QColor pixel(int x, int y) const { return m_surface.canvas().pixelColor(x, y); }
  void draw(int selected = -1, double time = 0.0) {
    drawResponse(m_surface, m_doc, selected, time);
  }

  Document m_doc;
  MemBmp m_surface{W, H};
};

} // namespace

TEST(ResponseRows, OctaveRowsForAPictureOf375) {
  const int expected[10] = {0, 38, 75, 113, 151, 188, 226, 263, 301, 339};
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(responseRow(20000.0 / (1 << k), H), expected[k]) << k;
  // The eleventh line, 19.53125 Hz, falls below the picture.
  EXPECT_GE(responseRow(20000.0 / 1024, H), H);
  EXPECT_DOUBLE_EQ(responseFrequency(H, H), 20000.0);
}

TEST(ResponseRows, GridLabelsReadAsRoundNumbers) {
  const char* expected[10] = {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"};
  for (int k = 0; k < 10; ++k)
    EXPECT_EQ(frequencyLabel(GridFrequencies[k]), expected[k]) << k;
  EXPECT_EQ(frequencyLabel(2500.0), "2.5k");
  EXPECT_EQ(decibelLabel(0.0), "0 dB");
  EXPECT_EQ(decibelLabel(60.0), "+60");
  EXPECT_EQ(decibelLabel(-120.0), "-120");
}

TEST(ResponseRows, LabelsOfAPictureOf375) {
  std::vector<QString> frequencies;
  std::vector<ResponseLabel> levels;
  for (const ResponseLabel& label : responseLabels(W, H)) {
    if (label.tick >= 0) {
      EXPECT_EQ(label.box.top() + label.box.height(), H);
      levels.push_back(label);
      continue;
    }
    frequencies.push_back(label.text);
    // One pixel inside the right border, the top at the line's row.
    EXPECT_EQ(label.box.right(), W - 2) << label.text.toStdString();
  }
  // 20 Hz is the bottom edge itself: its row lies just below the picture.
  const std::vector<QString> round = {"20k", "10k", "5k", "2k", "1k", "500", "200", "100", "50"};
  EXPECT_EQ(frequencies, round);
  // Every 60 dB, each text right of its tick, 0 dB in the middle column,
  // 0.5 pixel per dB; "+120" would reach beyond the right border.
  std::vector<QString> texts;
  for (const ResponseLabel& label : levels) {
    texts.push_back(label.text);
    const double db = label.text == "0 dB" ? 0.0 : label.text.toDouble();
    EXPECT_EQ(label.tick, C + db / 2) << label.text.toStdString();
    EXPECT_EQ(label.box.left(), label.tick);
    EXPECT_GE(label.box.left(), 0);
    EXPECT_LT(label.box.right(), W);
  }
  EXPECT_EQ(texts, (std::vector<QString>{"-120", "-60", "0 dB", "+60"}));
  for (std::size_t k = 0; k + 1 < levels.size(); ++k)
    EXPECT_LT(levels[k].box.right(), levels[k + 1].box.left()) << k;
}

TEST(ResponseRows, LabelsOfASmallPictureDoNotOverlap) {
  for (const QSize size : {QSize(146, 375), QSize(60, 90), QSize(20, 30), QSize(1, 1)}) {
    const std::vector<ResponseLabel> labels = responseLabels(size.width(), size.height());
    for (std::size_t i = 0; i < labels.size(); ++i)
      for (std::size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
            << labels[i].text.toStdString() << " " << labels[j].text.toStdString();
  }
}

TEST_F(ResponsePicture, WithoutFiltersOnlyWhiteAndGridLines) {
  draw();
  const std::set<int> rows = gridRows();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const QColor expected = rows.count(y) ? Octave : WhitePixel;
      ASSERT_EQ(pixel(x, y), expected) << x << "," << y;
    }
}

TEST_F(ResponsePicture, ANoneFilterEndsEveryBarAtTheMiddle) {
  m_doc.addFilter();
  draw();
  const std::set<int> rows = gridRows();
  for (int y = 0; y < H; ++y) {
    if (inLabel(C, y) || inLabel(C + 2, y))
      continue;
    if (rows.count(y)) {
      // Inside the bar the octave line is paler; its end is mixed (r = 0).
      EXPECT_EQ(pixel(0, y), OctaveInBar) << y;
      EXPECT_EQ(pixel(C, y), grey(96)) << y;
      EXPECT_EQ(pixel(C + 1, y), Octave) << y;
      continue;
    }
    EXPECT_EQ(pixel(0, y), Bar) << y;
    EXPECT_EQ(pixel(C - 1, y), Bar) << y;
    EXPECT_EQ(pixel(C, y), grey(96)) << y;
    EXPECT_EQ(pixel(C + 1, y), grey(255)) << y;
    EXPECT_EQ(pixel(C + 2, y), WhitePixel) << y;
  }
}

TEST_F(ResponsePicture, TenDecibelsOfAmplitudeMoveTheBarEnds25Pixels) {
  m_doc.addFilter();
  addNode(m_doc.ampCurve(), 0.0, 10.0);
  draw();
  for (int y : {1, 100, 201, 374}) {
    if (inLabel(C + 24, y) || inLabel(C + 26, y))
      continue;
    EXPECT_EQ(pixel(C + 24, y), Bar) << y;
    EXPECT_EQ(pixel(C + 25, y), grey(96)) << y;
    EXPECT_EQ(pixel(C + 26, y), grey(255)) << y;
  }
}

TEST_F(ResponsePicture, AmplitudeIsTakenAtTheCursorTime) {
  // A straight rise from 0 dB at 0 s to 10 dB at 10 s.
  m_doc.addFilter();
  addNode(m_doc.ampCurve(), 0.0, 0.0);
  addNode(m_doc.ampCurve(), 10.0, 10.0);
  draw(-1, 5.0);
  // 5 dB: the bar ends at C + 12.5, so r = 0.5.
  EXPECT_EQ(pixel(C + 11, 201), Bar);
  EXPECT_EQ(pixel(C + 12, 201), grey(64 + 96));
  EXPECT_EQ(pixel(C + 13, 201), grey(255 - 80));
  draw(-1, 0.0);
  EXPECT_EQ(pixel(C, 201), grey(96));
}

TEST_F(ResponsePicture, SelectedFilterIsALineInItsColour) {
  const int i = m_doc.addFilter();
  m_doc.setFilterColor(i, 0x0000FF); // red
  draw(i);
  for (int y : {0, 50, 200, 374})
    EXPECT_EQ(pixel(C, y), QColor(255, 0, 0)) << y;
}

TEST_F(ResponsePicture, TheSelectedFilterLineStaysOffTheLabels) {
  // High passes whose line at the lowest rows runs through the level labels
  // ("-60" among them).
  const int i = m_doc.addFilter();
  m_doc.setFilterType(i, FilterType::HighPass);
  m_doc.setFilterColor(i, 0x0000FF); // red
  addNode(m_doc.filter(i).curve(1), 0.0, 50.0);
  const QColor red(255, 0, 0);
  for (const double cutoff : {150.0, 250.0, 400.0, 600.0, 1000.0}) {
    m_doc.filter(i).curve(0).clear();
    addNode(m_doc.filter(i).curve(0), 0.0, cutoff);
    draw(i);
    for (const ResponseLabel& label : responseLabels(W, H)) {
      const QRect text = label.textBox();
      for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
          ASSERT_NE(pixel(x, y), red) << label.text.toStdString() << " at " << x << "," << y
                                      << " for a cutoff of " << cutoff << " Hz";
    }
  }
}

TEST_F(ResponsePicture, ALowPassShortensTheBarsAboveTheCutoff) {
  const int i = m_doc.addFilter();
  m_doc.setFilterType(i, FilterType::LowPass);
  addNode(m_doc.filter(i).curve(0), 0.0, 1000.0);
  addNode(m_doc.filter(i).curve(1), 0.0, 20.0);
  draw();
  const auto barEnd = [this](int y) {
    int x = 0;
    while (x < W && pixel(x, y) == Bar)
      ++x;
    return x;
  };
  // The rows no label crosses (the level labels run along the bottom).
  const auto clear = [](int y) {
    for (int x = 0; x < W; ++x)
      if (inLabel(x, y))
        return false;
    return true;
  };
  int low = H - 2;
  while (!clear(low))
    --low;
  ASSERT_GT(low, H - 30);
  // Far below the cutoff it passes at 0 dB; near 20 kHz it takes away tens
  // of decibels, half a pixel each.
  EXPECT_EQ(barEnd(low), C);
  EXPECT_LT(barEnd(1), C - 20);
  EXPECT_GT(barEnd(1), 0);
  for (int y = 2; y <= low; ++y)
    if (!gridRows().count(y) && !gridRows().count(y - 1) && clear(y) && clear(y - 1)) {
      ASSERT_GE(barEnd(y) + 1, barEnd(y - 1)) << y;
    }
}

TEST_F(ResponsePicture, FollowsTheSurfaceSize) {
  ResponseView view;
  view.resize(90, 200);
  view.draw(m_doc, -1, 0.0);
  EXPECT_EQ(view.surface().width(), 90);
  EXPECT_EQ(view.surface().height(), 200);
  EXPECT_EQ(view.surface().canvas().pixelColor(10, 0), Octave);
}

// The picture is computed from the curves alone: drawing changes no filter
// of the document, and a picture does not depend on the ones drawn before
// it (a time just one coefficient block after the last, on moving curves,
// included).
TEST_F(ResponsePicture, DrawingTouchesNoFilterAndForgetsEarlierPictures) {
  for (int k = 0; k < 3; ++k) {
    const int i = m_doc.addFilter();
    m_doc.setFilterType(i, k == 1 ? FilterType::Peak : FilterType::LowPass);
    addNode(m_doc.filter(i).curve(0), 0.0, 300.0 + 400.0 * k);
    addNode(m_doc.filter(i).curve(0), 2.0, 6000.0);
    addNode(m_doc.filter(i).curve(1), 0.0, 20.0);
    addNode(m_doc.filter(i).curve(2), 0.0, 2.0);
  }
  addNode(m_doc.ampCurve(), 0.0, -3.0);
  addNode(m_doc.ampCurve(), 2.0, 6.0);
  // Every node of the document, and the filters' settings, as they were.
  const auto state = [this] {
    std::vector<std::vector<CurveNode>> nodes;
    std::vector<double> settings;
    const auto add = [&](const Filter& f) {
      for (int k = 0; k < 3; ++k)
        nodes.emplace_back(f.curve(k).allNodes().begin(), f.curve(k).allNodes().end());
      settings.insert(settings.end(), {static_cast<double>(f.type()), f.step(), f.sampleRate()});
    };
    for (const auto& filter : m_doc.filters())
      add(*filter);
    add(m_doc.ampFilter());
    return std::make_pair(nodes, settings);
  };
  const auto untouched = state();

  constexpr double block = 0.01;
  for (const double time : {0.5031, 0.5031 + block, 1.2, 0.0}) {
    SCOPED_TRACE(time);
    draw(1, time);
    const QImage after = m_surface.canvas().copy();
    Document fresh;
    MemBmp freshSurface{W, H};
    for (const auto& filter : m_doc.filters()) {
      const int i = fresh.addFilter();
      fresh.setFilterType(i, filter->type());
      for (int k = 0; k < 3; ++k)
        for (int n = 0; n < filter->curve(k).count(); ++n)
          fresh.filter(i).curve(k).addNode(filter->curve(k).nodes(n));
    }
    for (int n = 0; n < m_doc.ampCurve().count(); ++n)
      fresh.ampCurve().addNode(m_doc.ampCurve().nodes(n));
    drawResponse(freshSurface, fresh, 1, time);
    EXPECT_EQ(after, freshSurface.canvas());
  }
  EXPECT_TRUE(state() == untouched);
}

// The bars and the selected filter's line are drawn as they were before the
// grid moved to round frequencies and the labels came: the picture of a
// document of three filters matches one drawn then, but for the rows of the
// old and the new grid lines and the labels' places (then at the right edge
// under each octave line, now as responseLabels gives them).
TEST_F(ResponsePicture, TheCurvesAreDrawnAsBefore) {
  const struct {
    FilterType type;
    double f, b, g;
    std::int32_t color;
  } filters[] = {{FilterType::LowPass, 3000.0, 20.0, 0.0, 0x2060C0},
                 {FilterType::Peak, 800.0, 50.0, 12.0, 0x0000FF},
                 {FilterType::HighShelf, 6000.0, 30.0, -8.0, 0x00A000}};
  for (const auto& f : filters) {
    const int i = m_doc.addFilter();
    m_doc.setFilterType(i, f.type);
    m_doc.setFilterColor(i, f.color);
    addNode(m_doc.filter(i).curve(0), 0.0, f.f);
    addNode(m_doc.filter(i).curve(1), 0.0, f.b);
    addNode(m_doc.filter(i).curve(2), 0.0, f.g);
  }
  addNode(m_doc.ampCurve(), 0.0, -2.0);
  draw(1);
  const QImage before = QImage(QString(QUELLORA_TEST_DATA) + "/pictures/response_curves.png")
                            .convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(before.size(), QSize(W, H));

  const std::set<int> oldRows = {0, 38, 75, 113, 151, 188, 226, 263, 301, 339};
  constexpr int oldLabelWidth = 40; // "156.25" and the like
  constexpr int oldLabelHeight = 14;
  const auto underOldLabel = [&oldRows](int x, int y) {
    for (const int row : oldRows)
      if (x >= W - oldLabelWidth && y >= row && y < row + oldLabelHeight)
        return true;
    return false;
  };
  const QColor red(255, 0, 0);
  int compared = 0, linePixels = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (before.pixelColor(x, y) == red) {
        ++linePixels;
        ASSERT_EQ(pixel(x, y), red) << x << "," << y;
        continue;
      }
      if (oldRows.count(y) || gridRows().count(y) || underOldLabel(x, y) || inLabel(x, y))
        continue;
      ++compared;
      ASSERT_EQ(pixel(x, y), before.pixelColor(x, y)) << x << "," << y;
    }
  EXPECT_GT(linePixels, H);
  EXPECT_GT(compared, W * H * 3 / 4);
}

} // namespace quellora
