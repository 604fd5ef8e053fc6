// The time-frequency map strip in the window: shown for a document with
// filters, its columns the response view's chain at their times, its time
// axis the plots', the cursor, hover and legend, the live coarse and full
// passes, and Analyse.

#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QWheelEvent>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/AppFixture.h"
#include "app/FrequencyMapPanel.h"
#include "app/MapJobRunner.h"
#include "app/SourceCommands.h"
#include "curve/TimeText.h"
#include "curve/curve_helpers.h"
#include "doc/TimeFrequencyMap.h"
#include "plot/ColorMap.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

class FrequencyMapWindow : public AppWindow {
protected:
  FrequencyMapPanel& panel() { return *m_window->frequencyMap(); }
  FrequencyMapView& view() { return *panel().view(); }

  void openSweep() {
    m_window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/play_sweep.crv");
    ASSERT_GT(doc().filterCount(), 0);
    waitForMap();
  }

  // A low-pass at 4 kHz and -3 on the amplitude curve (-6 dB), still.
  void buildLowPass() {
    addFilter(FilterType::LowPass);
    addPoints(doc().filter(0).curve(0), {{0, 4000}});
    addPoints(doc().filter(0).curve(1), {{0, 40}});
    addPoints(doc().ampCurve(), {{0, -3}});
    panel().documentChanged();
    waitForMap();
  }

  // Until the map shown is the full one of the document's present state.
  void waitForMap() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !panel().isComputing(); }, 20000));
    QCoreApplication::sendPostedEvents(&panel(), QEvent::MetaCall);
    ASSERT_TRUE(view().predicted().has_value());
  }

  // A point of the map's area, as fractions of its width and height.
  QPoint mapPoint(double fx, double fy) {
    const QRect area = view().mapArea();
    return {area.left() + static_cast<int>(fx * (area.width() - 1)),
            area.top() + static_cast<int>(fy * (area.height() - 1))};
  }

  // The level of the mean power over the map's columns of the rows from Low
  // to High Hz.
  static double meanOverBand(const MapImage& image, const MapFrequencies& axis, double low,
                             double high) {
    double sum = 0;
    int count = 0;
    const int first = static_cast<int>(std::ceil(axis.rowOf(high)));
    const int last = static_cast<int>(std::floor(axis.rowOf(low)));
    for (int c = 0; c < image.columns; ++c)
      for (int r = first; r <= last; ++r, ++count)
        sum += std::pow(10.0, image.at(c, r) / 10.0);
    return 10.0 * std::log10(sum / count);
  }
};

TEST_F(FrequencyMapWindow, ShownForADocumentWithFiltersAndHiddenFromTheViewMenu) {
  EXPECT_FALSE(panel().isVisible()); // the new document has no filters
  openSweep();
  EXPECT_TRUE(panel().isVisible());
  PlotStack& stack = *m_window->plotStack();
  const Plot& last = plot(PlotStack::GainPlot);
  EXPECT_EQ(panel().geometry().top(), last.geometry().bottom() + 1);
  EXPECT_EQ(panel().geometry().bottom(), stack.height() - 1);
  EXPECT_EQ(panel().width(), stack.width());

  QAction* toggle = menuItem("View", QString::fromUtf8("Time\u2013Frequency Map"));
  ASSERT_NE(toggle, nullptr);
  toggle->trigger();
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(last.geometry().bottom(), stack.height() - 1); // the plots take the room back
  toggle->trigger();
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().geometry().bottom(), stack.height() - 1);

  // The grip on the strip's top edge resizes it; the plots share the rest.
  const int before = panel().height();
  QWidget* grip = panel().findChild<QWidget*>("frequencyMapGrip");
  ASSERT_NE(grip, nullptr);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(20, 2));
  QTest::mouseMove(grip, QPoint(20, -38));
  QTest::mouseRelease(grip, Qt::LeftButton, {}, QPoint(20, -38));
  EXPECT_EQ(panel().height(), before + 40);
  EXPECT_EQ(panel().geometry().top(), last.geometry().bottom() + 1);
}

// Each column is the response view's chain response at the column's time,
// which is the plots' time at that column.
TEST_F(FrequencyMapWindow, AHiddenMapStaysHiddenInTheNextRun) {
  m_window->frequencyMap()->showAction()->trigger();
  ASSERT_FALSE(m_window->frequencyMap()->showAction()->isChecked());
  m_window->saveLayout();
  m_window->close();
  m_window.reset();
  makeWindow();
  EXPECT_TRUE(m_window->frequencyMap()->showAction()->isChecked());
  m_window->restoreLayout();
  EXPECT_FALSE(m_window->frequencyMap()->showAction()->isChecked());
  m_window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/play_sweep.crv");
  ASSERT_GT(doc().filterCount(), 0);
  EXPECT_TRUE(panel().isHidden());
  QSettings().remove("window/frequencyMap");
}

TEST_F(FrequencyMapWindow, AColumnIsTheResponseViewsChainAtItsTime) {
  openSweep();
  const MapImage& map = *view().predicted();
  const MapFrequencies axis = view().frequencyAxis();
  ASSERT_EQ(map.columns, view().mapArea().width());
  ASSERT_EQ(map.rows, axis.rows);
  for (const int x : {0, map.columns / 3, map.columns - 1}) {
    const double t = view().timeAxis().xToValue(x);
    EXPECT_EQ(t, plot(0).timeAxis().xToValue(x));
    const ChainResponse response = chainResponseAt(doc().filters(), doc().ampFilter(), t);
    for (int r = 0; r < map.rows; r += 7) {
      const double expected = chainLevelDb(response, axis.frequency(r));
      EXPECT_NEAR(map.at(x, r), expected, 1e-6 + 2e-7 * std::abs(expected)) << x << "," << r;
    }
  }
}

TEST_F(FrequencyMapWindow, TheTimeAxisFollowsThePlots) {
  openSweep();
  const auto expectFollows = [this](const Plot& p) {
    // The map follows once the plot has painted its new axis.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return view().timeAxis().pos() == p.timeAxis().pos() &&
                 view().timeAxis().scale() == p.timeAxis().scale();
        },
        5000));
    EXPECT_EQ(view().timeAxis().pos(), p.timeAxis().pos());
    EXPECT_EQ(view().timeAxis().scale(), p.timeAxis().scale());
    // Column 0 lies under the plot area's first column.
    EXPECT_EQ(view().mapToGlobal(view().mapArea().topLeft()).x(),
              p.mapToGlobal(QPoint(p.plotRect.left, 0)).x());
    EXPECT_EQ(view().mapArea().width(), p.plotWidth);
  };
  expectFollows(plot(0));

  // A zoom and a scroll of the amplitude plot, with Lock graphs on.
  m_window->lockGraphsAction()->setChecked(true);
  plot(0).pointerTime = 1.0;
  plot(0).zoomAt(plot(0).timeAxis().scale() * 2, 0);
  plot(0).timeAxis().setPos(0.4);
  expectFollows(plot(0));
  waitForMap();
  EXPECT_EQ(view().predicted()->columns, view().mapArea().width());

  // Unlocked, the map follows the plot that moved last.
  m_window->lockGraphsAction()->setChecked(false);
  plot(2).timeAxis().setPos(1.7);
  expectFollows(plot(2));
  plot(0).timeAxis().setPos(0.9);
  expectFollows(plot(0));
}

// The wheel over the map zooms the plots' time axis at the pointer's time;
// their value axes stay.
TEST_F(FrequencyMapWindow, TheWheelOverTheMapZoomsTheTimeAxis) {
  openSweep();
  m_window->lockGraphsAction()->setChecked(true);
  const double scale = plot(0).timeAxis().scale();
  const double valuePos = plot(1).valueAxis().pos();
  const QPoint at = mapPoint(0.25, 0.5);
  const int column = at.x() - view().mapArea().left();
  const double time = view().timeAxis().xToValue(column);
  QWheelEvent turn(at, view().mapToGlobal(at), QPoint(), QPoint(0, Plot::WheelStep), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&view(), &turn);
  EXPECT_GT(plot(0).timeAxis().scale(), scale);
  EXPECT_EQ(plot(1).timeAxis().scale(), plot(0).timeAxis().scale());
  EXPECT_EQ(plot(1).valueAxis().pos(), valuePos);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view().timeAxis().scale() == plot(0).timeAxis().scale(); }, 5000));
  // The time under the pointer stays where it was.
  EXPECT_NEAR(view().timeAxis().xToValue(column), time, 1.0 / view().timeAxis().scale());
}

TEST_F(FrequencyMapWindow, AClickSetsTheTimeCursorAsInThePlots) {
  openSweep();
  const QPoint at = mapPoint(0.3, 0.5);
  const double expected = view().timeAxis().xToValue(at.x() - view().mapArea().left());
  QTest::mouseClick(&view(), Qt::LeftButton, {}, at);
  for (int i = 0; i < PlotStack::PlotCount; ++i)
    EXPECT_EQ(plot(i).cursorTime(), expected) << i;
  EXPECT_EQ(view().cursorTime(), expected);
  EXPECT_EQ(m_window->timeLabel()->text(), QString::fromStdString(formatTime(expected)));

  // The cursor line crosses the map in white, the playback position in red.
  view().setPlaybackTime(view().timeAxis().xToValue(20));
  const QImage shot = view().grab().toImage();
  const int y = view().mapArea().center().y();
  EXPECT_EQ(QColor(shot.pixel(at.x(), y)), QColor(Qt::white));
  EXPECT_EQ(QColor(shot.pixel(view().mapArea().left() + 20, y)), QColor(255, 64, 64));

  // A loop region is shaded lighter, what lies outside it stays.
  const int inside = view().mapArea().left() + 60, outside = view().mapArea().left() + 120;
  panel().setLoopRegion(std::pair(view().timeAxis().xToValue(50), view().timeAxis().xToValue(70)));
  const QImage shaded = view().grab().toImage();
  EXPECT_GT(QColor(shaded.pixel(inside, y)).lightness(), QColor(shot.pixel(inside, y)).lightness());
  EXPECT_EQ(shaded.pixel(outside, y), shot.pixel(outside, y));
  panel().setLoopRegion(std::nullopt);
  EXPECT_EQ(view().grab().toImage().pixel(inside, y), shot.pixel(inside, y));
}

TEST_F(FrequencyMapWindow, HoverShowsTimeFrequencyAndLevel) {
  openSweep();
  const QPoint at = mapPoint(0.5, 0.25);
  QTest::mouseMove(&view(), at);
  const QString text = panel().readout()->text();
  const int column = at.x() - view().mapArea().left();
  const int row = at.y() - view().mapArea().top();
  const double time = view().timeAxis().xToValue(column);
  const double frequency = view().frequencyAxis().frequency(row);
  const double level = view().predicted()->at(column, row);
  EXPECT_EQ(text, QString("%1  %2 Hz  %3 dB")
                      .arg(QString::fromStdString(formatTime(time)))
                      .arg(std::lround(frequency))
                      .arg(level, 0, 'f', 1));
  EXPECT_EQ(view().textAt(view().mapArea().topLeft() - QPoint(5, 0)), QString());
}

// The legend spans the range below the map's maximum, first colour left,
// last colour right; the range box changes it.
TEST_F(FrequencyMapWindow, TheLegendShowsTheColourScale) {
  openSweep();
  const float max = view().predicted()->max().value();
  MapLegend& legend = *panel().legend();
  EXPECT_DOUBLE_EQ(legend.scale().high, max);
  EXPECT_DOUBLE_EQ(legend.scale().low, max - 60.0);
  panel().rangeBox()->setValue(40);
  EXPECT_DOUBLE_EQ(legend.scale().low, max - 40.0);
  EXPECT_EQ(legend.highText(), QString("%1 dB").arg(max, 0, 'f', 1));
  const QImage shot = legend.grab().toImage();
  const QRect bar = legend.barRect();
  EXPECT_EQ(shot.pixel(bar.left(), bar.center().y()) & 0xFFFFFF, viridisColors().front());
  EXPECT_EQ(shot.pixel(bar.right(), bar.center().y()) & 0xFFFFFF, viridisColors().back());
}

// A curve change shows a coarse map at once and the full one once the
// changes rest; the plots are not held up meanwhile.
TEST_F(FrequencyMapWindow, ACurveChangeIsFollowedCoarseThenInFull) {
  openSweep();
  QSignalSpy shown(&panel(), &FrequencyMapPanel::predictedShown);
  Curve& frequency = doc().filter(0).curve(0);
  plot(1).curve = &frequency;
  // As the editor changes a node: through the history, then the signal.
  frequency.beginNodeChange(1);
  frequency.nodes(1).y = 9000;
  frequency.endNodeChange(1);
  emit plot(1).curveChanged(plot(1).curve);
  EXPECT_TRUE(panel().isComputing());
  waitForMap();
  ASSERT_GE(shown.count(), 2);
  EXPECT_FALSE(shown.first().at(0).toBool());
  EXPECT_TRUE(shown.last().at(0).toBool());
  const double t = view().timeAxis().xToValue(10);
  const ChainResponse response = chainResponseAt(doc().filters(), doc().ampFilter(), t);
  EXPECT_NEAR(view().predicted()->at(10, 5),
              chainLevelDb(response, view().frequencyAxis().frequency(5)), 1e-4);
}

TEST_F(FrequencyMapWindow, AChangeOfTheSourceColoursTheMap) {
  openSweep();
  const MapImage white = *view().predicted();
  m_window->source()->colorAction(SourceColor::Brown)->trigger();
  EXPECT_TRUE(panel().isComputing());
  waitForMap();
  const MapFrequencies& axis = view().frequencyAxis();
  const auto rate = static_cast<float>(mapSampleRate(doc()));
  for (const int row : {5, axis.rows / 2, axis.rows - 5})
    EXPECT_NEAR(view().predicted()->at(10, row),
                white.at(10, row) + sourceLevelDb(SourceColor::Brown, axis.frequency(row), rate),
                1e-4)
        << row;
  m_window->undoAction()->trigger();
  waitForMap();
  EXPECT_NEAR(view().predicted()->at(10, 5), white.at(10, 5), 1e-4);
}

// Analyse renders the visible range: its spectrogram agrees with the
// prediction in the pass band, so the difference there is about 0 dB.
TEST_F(FrequencyMapWindow, AnalyseShowsTheSpectrogramOfTheRender) {
  buildLowPass();
  QSignalSpy ended(&panel(), &FrequencyMapPanel::analysisEnded);
  QTest::mouseClick(panel().analyseButton(), Qt::LeftButton);
  EXPECT_TRUE(panel().isAnalysing());
  EXPECT_EQ(panel().analyseButton()->text(), "Cancel");
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_TRUE(ended.first().at(0).toBool());
  EXPECT_EQ(panel().analyseButton()->text(), "Analyse");
  ASSERT_TRUE(view().analysed().has_value());
  EXPECT_EQ(view().mode(), MapMode::Analysed);

  const MapFrequencies axis = view().frequencyAxis();
  const MapImage analysed = sampleSpectrogram(*view().analysed(), view().columnTimes(), axis);
  EXPECT_NEAR(meanOverBand(analysed, axis, 100, 2000),
              meanOverBand(*view().predicted(), axis, 100, 2000), 3.0);
  panel().modeBox()->setCurrentIndex(static_cast<int>(MapMode::Difference));
  EXPECT_EQ(view().mode(), MapMode::Difference);
  EXPECT_DOUBLE_EQ(panel().legend()->scale().low, -12.0);
  EXPECT_DOUBLE_EQ(panel().legend()->scale().high, 12.0);
  QTest::mouseMove(&view(), mapPoint(0.5, 0.8));
  EXPECT_TRUE(panel().readout()->text().contains("difference"))
      << panel().readout()->text().toStdString();

  // The difference is drawn in diverging colours about 0 dB, over the
  // range the Range box sets.
  EXPECT_EQ(panel().legend()->scale().palette, ColorPalette::Differences);
  panel().rangeBox()->setValue(40);
  EXPECT_DOUBLE_EQ(panel().legend()->scale().low, -8.0);
  EXPECT_DOUBLE_EQ(panel().legend()->scale().high, 8.0);
  const QImage legend = panel().legend()->grab().toImage();
  const QRect bar = panel().legend()->barRect();
  EXPECT_EQ(legend.pixel(bar.left(), bar.center().y()) & 0xFFFFFF, divergingColors().front());
  EXPECT_EQ(legend.pixel(bar.right(), bar.center().y()) & 0xFFFFFF, divergingColors().back());
}

// An edit leaves the analysis of the design before it: the analysed and the
// difference maps say so until Analyse runs again.
TEST_F(FrequencyMapWindow, AnEditMarksTheAnalysisStaleUntilTheNextAnalysis) {
  buildLowPass();
  QSignalSpy ended(&panel(), &FrequencyMapPanel::analysisEnded);
  panel().analyse();
  ASSERT_TRUE(ended.wait(30000));
  ASSERT_EQ(view().mode(), MapMode::Analysed);
  EXPECT_FALSE(view().isAnalysisStale());
  EXPECT_EQ(view().staleCaption(), "");
  const QImage fresh = view().grab().toImage();

  insertAt(1, 0.5, 0.3);
  EXPECT_TRUE(view().isAnalysisStale());
  const QString caption = "Analysed before the last edit: press Analyse to bring it up to date";
  const struct {
    MapMode mode;
    QString shown;
  } modes[] = {
      {MapMode::Analysed, caption}, {MapMode::Predicted, ""}, {MapMode::Difference, caption}};
  for (const auto& m : modes) {
    panel().modeBox()->setCurrentIndex(static_cast<int>(m.mode));
    EXPECT_EQ(view().staleCaption(), m.shown) << static_cast<int>(m.mode);
  }
  // The caption is drawn over the map's top left.
  panel().modeBox()->setCurrentIndex(static_cast<int>(MapMode::Analysed));
  const QImage stale = view().grab().toImage();
  const QPoint corner = view().mapArea().topLeft() + QPoint(8, 6);
  EXPECT_NE(stale.pixel(corner), fresh.pixel(corner));

  ended.clear();
  panel().analyse();
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_FALSE(view().isAnalysisStale());
  EXPECT_EQ(view().staleCaption(), "");
}

TEST_F(FrequencyMapWindow, AnAnalysisCanBeCancelledAndClosingTheWindowEndsIt) {
  buildLowPass();
  // A long visible range: an analysis of some seconds.
  plot(0).timeAxis().setScale(plot(0).plotWidth / 3000.0);
  plot(0).paint();
  QSignalSpy ended(&panel(), &FrequencyMapPanel::analysisEnded);
  panel().analyse();
  panel().analyse(); // the button now cancels
  ASSERT_TRUE(ended.count() == 1 || ended.wait(30000));
  EXPECT_FALSE(ended.first().at(0).toBool());
  EXPECT_FALSE(panel().isAnalysing());
  EXPECT_FALSE(view().analysed().has_value());

  // Another document drops the analysis of the last one.
  plot(0).timeAxis().setScale(plot(0).plotWidth / 2.0);
  plot(0).paint();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view().timeAxis().scale() == plot(0).timeAxis().scale(); }, 5000));
  panel().analyse();
  ASSERT_TRUE(ended.wait(30000));
  ASSERT_TRUE(view().analysed().has_value());
  m_window->documents()->setModified(false);
  openSweep();
  EXPECT_FALSE(view().analysed().has_value());
  EXPECT_EQ(view().mode(), MapMode::Predicted);

  panel().analyse();
  EXPECT_TRUE(panel().isAnalysing());
  m_window->documents()->setModified(false);
  m_window->close();
  m_window.reset(); // joins the worker without waiting for the whole render
}

// A job that waits until told, so that the runner's order can be watched.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  std::vector<int> ran;

  MapJobRunner::Job job(int id, bool waitForGate) {
    return [this, id, waitForGate](const std::atomic<bool>& cancel) {
      std::unique_lock guard(lock);
      ran.push_back(id);
      changed.notify_all();
      if (waitForGate)
        changed.wait(guard, [&] { return open || cancel.load(); });
      if (cancel.load())
        ran.push_back(-id);
      changed.notify_all();
    };
  }
  void waitForRuns(std::size_t count) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return ran.size() >= count; });
  }
  // Wakes a waiting job to look at its cancel flag.
  void poke() {
    const std::lock_guard guard(lock);
    changed.notify_all();
  }
  void release() {
    const std::lock_guard guard(lock);
    open = true;
    changed.notify_all();
  }
};

TEST(MapJobRunner, ALaterJobReplacesTheWaitingOneAndOnlyAYieldingJobStops) {
  Gate gate;
  {
    MapJobRunner runner;
    runner.submit(gate.job(1, true), false);
    gate.waitForRuns(1);
    runner.submit(gate.job(2, false), false); // replaced before it runs
    runner.submit(gate.job(3, true), true);   // job 1 does not yield: it goes on
    EXPECT_TRUE(runner.busy());
    gate.release();
    gate.waitForRuns(2);
    {
      const std::lock_guard guard(gate.lock);
      gate.open = false;
    }
    gate.release();
  }
  EXPECT_EQ(gate.ran, (std::vector<int>{1, 3}));

  Gate second;
  MapJobRunner runner;
  runner.submit(second.job(4, true), true);
  second.waitForRuns(1);
  runner.submit(second.job(5, false), false); // job 4 yields: it is stopped
  second.poke();
  second.waitForRuns(3);
  EXPECT_EQ(second.ran, (std::vector<int>{4, -4, 5}));
}

TEST(MapJobRunner, CancelStopsTheRunningJobAndDropsTheWaitingOne) {
  Gate gate;
  MapJobRunner runner;
  runner.submit(gate.job(1, true), false);
  gate.waitForRuns(1);
  runner.submit(gate.job(2, false), false);
  EXPECT_TRUE(runner.cancel()); // job 2 waited
  gate.poke();
  gate.waitForRuns(2);
  EXPECT_FALSE(runner.cancel());
  EXPECT_EQ(gate.ran, (std::vector<int>{1, -1}));
}

} // namespace

} // namespace quellora
