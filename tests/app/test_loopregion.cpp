// The loop region in the window: Shift-drag in the time-axis band of any
// plot, keys I and O at the cursor, the shaded band across the plots, Loop
// and Clear Loop, the region handed to the playback, and its memory per
// document in the settings.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <mutex>

#include "AppFixture.h"
#include "app/DocumentSettings.h"
#include "app/FrequencyMapPanel.h"
#include "app/FrequencyMapView.h"
#include "app/LoopController.h"
#include "app/LoopRegion.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

class LoopWindow : public AppWindow {
protected:
  // Every plot shows the first seconds at 200 pixels per second.
  void SetUp() override {
    AppWindow::SetUp();
    for (int i = 0; i < 4; ++i) {
      plot(i).timeAxis().setScale(200.0);
      plot(i).timeAxis().setPos(0.0);
    }
  }

  LoopRegion& region() { return *m_window->loop()->region(); }

  // The client point in plot I's time-axis band (above its area) at time T.
  QPoint bandPoint(int i, double t) {
    Plot& p = plot(i);
    p.paint();
    return {p.plotRect.left + p.timeAxis().valueToX(t), p.plotRect.top - 4};
  }

  // A left drag with Shift held in plot I's time-axis band.
  void shiftDrag(int i, double from, double to) {
    const QPoint a = bandPoint(i, from);
    const QPoint b = bandPoint(i, to);
    QTest::mousePress(&plot(i), Qt::LeftButton, Qt::ShiftModifier, a);
    QTest::mouseMove(&plot(i), (a + b) / 2);
    QTest::mouseMove(&plot(i), b);
    QTest::mouseRelease(&plot(i), Qt::LeftButton, Qt::ShiftModifier, b);
  }

  // The loop the engine will play or plays.
  struct EngineLoop {
    bool on;
    double start, end;
  };
  EngineLoop engineLoop() {
    const PlayEngine& engine = m_window->playback()->engine();
    return {engine.loopOn(), engine.loopStart(), engine.loopEnd()};
  }

  // Saves the document under Name in the test's folder.
  QString saveAs(const QString& name) {
    const QString path = m_temp.filePath(name);
    m_dialogs->saveAnswers = {path};
    m_window->documents()->saveAs();
    return path;
  }

  QTemporaryDir m_temp;
};

// The colour of plot I's back buffer at a point of its area (fractions of
// its width and height).
QRgb areaPixel(Plot& p, double fx, double fy) {
  p.paint();
  const QImage& image = p.bitmap().canvas();
  const double ratio = p.bitmap().pixelRatio();
  const int x = p.plotRect.left + static_cast<int>(fx * p.plotWidth);
  const int y = p.plotRect.top + static_cast<int>(fy * p.plotHeight);
  return image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

// The colours down a column of plot P's area, at a fraction of its width.
std::vector<QRgb> areaColumn(Plot& p, double fx) {
  std::vector<QRgb> column;
  for (int k = 1; k < 20; ++k)
    column.push_back(areaPixel(p, fx, k / 20.0));
  return column;
}

// How many points of two columns differ.
int changed(const std::vector<QRgb>& a, const std::vector<QRgb>& b) {
  int n = 0;
  for (std::size_t k = 0; k < a.size(); ++k)
    n += a[k] != b[k];
  return n;
}

} // namespace

TEST_F(LoopWindow, ShiftDragInTheTimeBandSetsTheLoopAndShadesEveryPlot) {
  // The band's pixels in the frequency plot before any region.
  Plot& freq = plot(1);
  freq.paint();
  const double lo = freq.timeAxis().xToValue(freq.plotWidth / 5);
  const double hi = freq.timeAxis().xToValue(3 * freq.plotWidth / 5);
  const std::vector<QRgb> inside = areaColumn(freq, 0.4);
  const std::vector<QRgb> outside = areaColumn(freq, 0.8);

  // Dragged right to left: the region runs between the two snapped times.
  shiftDrag(1, hi, lo);
  EXPECT_TRUE(region().isActive());
  EXPECT_NEAR(region().start(), freq.snapTime(lo), 1e-9);
  EXPECT_NEAR(region().end(), freq.snapTime(hi), 1e-9);
  EXPECT_TRUE(m_window->loop()->loopAction()->isChecked());
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(plot(i).hasShadedRange()) << i;
    EXPECT_EQ(plot(i).shadeStart(), region().start()) << i;
    EXPECT_EQ(plot(i).shadeEnd(), region().end()) << i;
  }
  // Grid lines are drawn over the band; everything else in it is shaded.
  EXPECT_GE(changed(areaColumn(freq, 0.4), inside), static_cast<int>(inside.size()) / 2)
      << "the band is shaded";
  EXPECT_EQ(areaColumn(freq, 0.8), outside) << "only the band";
  const EngineLoop l = engineLoop();
  EXPECT_TRUE(l.on);
  EXPECT_EQ(l.start, region().start());
  EXPECT_EQ(l.end, region().end());
}

TEST_F(LoopWindow, AShiftClickLeavesTheRegionAndAPlainClickMovesTheCursor) {
  Plot& amp = plot(0);
  const double t = amp.timeAxis().xToValue(0.5 * amp.plotWidth);
  QTest::mouseClick(&amp, Qt::LeftButton, Qt::ShiftModifier, bandPoint(0, t));
  EXPECT_FALSE(region().hasRegion());
  QTest::mouseClick(&amp, Qt::LeftButton, {}, bandPoint(0, t));
  EXPECT_FALSE(region().hasRegion());
  EXPECT_NEAR(amp.cursorTime(), t, 1.0 / amp.timeAxis().scale() + 1e-9);
  EXPECT_FALSE(amp.hasShadedRange());
}

TEST_F(LoopWindow, KeysIAndOSetTheLoopAtTheCursor) {
  struct Step {
    Qt::Key key;
    double cursor;
    bool hasRegion;
    double start, end;
  };
  // I alone waits for the end; O before the start moves the start along;
  // O alone loops from the start it finds.
  const Step steps[] = {{Qt::Key_I, 1.0, false, 1.0, 1.0},
                        {Qt::Key_O, 3.0, true, 1.0, 3.0},
                        {Qt::Key_I, 2.0, true, 2.0, 3.0},
                        {Qt::Key_O, 1.5, false, 1.5, 1.5},
                        {Qt::Key_O, 2.5, true, 1.5, 2.5}};
  for (const Step& s : steps) {
    plot(0).setCursorTime(s.cursor);
    QTest::keyClick(m_window.get(), s.key);
    EXPECT_EQ(region().hasRegion(), s.hasRegion) << s.cursor;
    EXPECT_EQ(region().start(), s.start) << s.cursor;
    EXPECT_EQ(region().end(), s.end) << s.cursor;
    EXPECT_EQ(plot(2).hasShadedRange(), s.hasRegion) << s.cursor;
    // The time-frequency map shades the same region.
    const auto mapRegion = m_window->frequencyMap()->view()->loopRegion();
    EXPECT_EQ(mapRegion.has_value(), s.hasRegion) << s.cursor;
    if (mapRegion && s.hasRegion) {
      EXPECT_EQ(*mapRegion, std::pair(s.start, s.end)) << s.cursor;
    }
  }
  EXPECT_TRUE(region().isActive());
}

TEST_F(LoopWindow, LoopTogglesAndClearLoopRemovesTheRegion) {
  shiftDrag(0, 0.5, 1.5);
  QAction* loop = menuItem("Playback", "Loop");
  QAction* clear = menuItem("Playback", "Clear Loop");
  ASSERT_TRUE(loop && clear);
  loop->trigger();
  EXPECT_FALSE(region().isOn());
  EXPECT_TRUE(plot(0).hasShadedRange()) << "the region stays while off";
  EXPECT_FALSE(engineLoop().on);
  loop->trigger();
  EXPECT_TRUE(engineLoop().on);

  clear->trigger();
  EXPECT_FALSE(region().hasRegion());
  EXPECT_FALSE(region().isOn());
  EXPECT_FALSE(loop->isEnabled());
  EXPECT_FALSE(clear->isEnabled());
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(plot(i).hasShadedRange()) << i;
  EXPECT_FALSE(engineLoop().on);
}

TEST_F(LoopWindow, PlaybackRepeatsTheRegionAndTheCursorStaysInIt) {
  addFilter(FilterType::None);
  plot(0).setCursorTime(0.0);
  shiftDrag(0, 0.1, 0.3);
  const double start = region().start();
  const double end = region().end();
  m_window->playback()->playAction()->trigger();
  ASSERT_NE(m_device, nullptr);
  ASSERT_TRUE(m_window->playback()->engine().ready());
  // A second of sound, a buffer at a time.
  for (int played = 0; played < 44100; played += 1024) {
    ASSERT_EQ(m_device->pull(1024), 1024u);
    m_window->playback()->followPlayingPosition();
    if (played > end * 44100) {
      EXPECT_GE(plot(0).cursorTime(), start - 1e-9);
      EXPECT_LT(plot(0).cursorTime(), end);
    }
  }
  m_window->playback()->stopPlayback();
}

TEST_F(LoopWindow, TheRegionIsRememberedPerDocumentAndNotInItsFile) {
  addFilter(FilterType::LowPass);
  const QString a = saveAs("a.crv");
  shiftDrag(0, 1.0, 2.0);
  const double startA = region().start();
  const double endA = region().end();
  m_window->loop()->loopAction()->trigger(); // off, but remembered
  {
    QSettings settings;
    settings.beginGroup(documentSettingsGroup(a));
    EXPECT_EQ(settings.value(LoopController::StartKey).toDouble(), startA);
    EXPECT_EQ(settings.value(LoopController::EndKey).toDouble(), endA);
    EXPECT_FALSE(settings.value(LoopController::OnKey).toBool());
  }
  m_window->documents()->save();
  QFile file(a);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("loop")) << "view state stays out of the file";

  // Saved under another name, the region goes along; that file gets its own.
  const QString b = saveAs("b.crv");
  EXPECT_EQ(m_window->loop()->settingsGroup(), documentSettingsGroup(b));
  shiftDrag(0, 3.0, 4.0);

  // New starts without a region; each file opens with its own.
  m_window->documents()->newDocument();
  EXPECT_FALSE(region().hasRegion());
  EXPECT_FALSE(plot(0).hasShadedRange());
  m_window->documents()->openFile(a);
  EXPECT_EQ(region().start(), startA);
  EXPECT_EQ(region().end(), endA);
  EXPECT_FALSE(region().isOn());
  EXPECT_TRUE(plot(3).hasShadedRange());
  m_window->documents()->openFile(b);
  EXPECT_TRUE(region().isActive());
  EXPECT_NEAR(region().start(), 3.0, 0.1);
  EXPECT_TRUE(engineLoop().on);

  // Cleared, the memory goes too.
  m_window->loop()->clearAction()->trigger();
  m_window->documents()->openFile(a);
  m_window->documents()->openFile(b);
  EXPECT_FALSE(region().hasRegion());
}

// Settings that are not a region (edited by hand, or of another version)
// open the document without one.
TEST_F(LoopWindow, ARememberedRegionThatIsNoRegionIsIgnored) {
  addFilter(FilterType::LowPass);
  const QString path = saveAs("odd.crv");
  struct Case {
    QVariant start, end;
  };
  for (const Case& c : {Case{"soon", 2.0}, Case{3.0, 1.0}, Case{qQNaN(), 1.0}, Case{1.0, qInf()},
                        Case{QVariant(), 2.0}}) {
    {
      QSettings settings;
      settings.beginGroup(documentSettingsGroup(path));
      settings.setValue(LoopController::StartKey, c.start);
      settings.setValue(LoopController::EndKey, c.end);
      settings.setValue(LoopController::OnKey, true);
    }
    m_window->documents()->openFile(path);
    EXPECT_FALSE(region().hasRegion()) << c.start.toString().toStdString();
    EXPECT_FALSE(plot(0).hasShadedRange());
    EXPECT_FALSE(engineLoop().on && engineLoop().end > engineLoop().start);
  }
}

} // namespace quellora
