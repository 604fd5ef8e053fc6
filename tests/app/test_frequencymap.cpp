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
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

class FrequencyMapWindow : public AppWindow {
protected:
  FrequencyMapPanel& Panel() { return *Window->frequencyMap(); }
  FrequencyMapView& View() { return *Panel().view(); }

  void OpenSweep() {
    Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/play_sweep.crv");
    ASSERT_GT(Doc().filterCount(), 0);
    WaitForMap();
  }

  // A low-pass at 4 kHz and -3 on the amplitude curve (-6 dB), still.
  void BuildLowPass() {
    AddFilter(FilterType::LowPass);
    AddPoints(Doc().filter(0).curve(0), {{0, 4000}});
    AddPoints(Doc().filter(0).curve(1), {{0, 40}});
    AddPoints(Doc().ampCurve(), {{0, -3}});
    Panel().documentChanged();
    WaitForMap();
  }

  // Until the map shown is the full one of the document's present state.
  void WaitForMap() {
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Panel().isComputing(); }, 20000));
    QCoreApplication::sendPostedEvents(&Panel(), QEvent::MetaCall);
    ASSERT_TRUE(View().predicted().has_value());
  }

  // A point of the map's area, as fractions of its width and height.
  QPoint MapPoint(double FX, double FY) {
    const QRect Area = View().mapArea();
    return {Area.left() + static_cast<int>(FX * (Area.width() - 1)),
            Area.top() + static_cast<int>(FY * (Area.height() - 1))};
  }

  // The level of the mean power over the map's columns of the rows from Low
  // to High Hz.
  static double MeanOverBand(const MapImage& Image, const MapFrequencies& axis, double Low,
                             double High) {
    double Sum = 0;
    int count = 0;
    const int First = static_cast<int>(std::ceil(axis.rowOf(High)));
    const int Last = static_cast<int>(std::floor(axis.rowOf(Low)));
    for (int C = 0; C < Image.columns; ++C)
      for (int R = First; R <= Last; ++R, ++count)
        Sum += std::pow(10.0, Image.at(C, R) / 10.0);
    return 10.0 * std::log10(Sum / count);
  }
};

TEST_F(FrequencyMapWindow, ShownForADocumentWithFiltersAndHiddenFromTheViewMenu) {
  EXPECT_FALSE(Panel().isVisible()); // the new document has no filters
  OpenSweep();
  EXPECT_TRUE(Panel().isVisible());
  PlotStack& Stack = *Window->plotStack();
  const Plot& Last = plot(PlotStack::GainPlot);
  EXPECT_EQ(Panel().geometry().top(), Last.geometry().bottom() + 1);
  EXPECT_EQ(Panel().geometry().bottom(), Stack.height() - 1);
  EXPECT_EQ(Panel().width(), Stack.width());

  QAction* Toggle = MenuItem("View", QString::fromUtf8("Time\u2013Frequency Map"));
  ASSERT_NE(Toggle, nullptr);
  Toggle->trigger();
  EXPECT_FALSE(Panel().isVisible());
  EXPECT_EQ(Last.geometry().bottom(), Stack.height() - 1); // the plots take the room back
  Toggle->trigger();
  EXPECT_TRUE(Panel().isVisible());
  EXPECT_EQ(Panel().geometry().bottom(), Stack.height() - 1);

  // The grip on the strip's top edge resizes it; the plots share the rest.
  const int Before = Panel().height();
  QWidget* Grip = Panel().findChild<QWidget*>("frequencyMapGrip");
  ASSERT_NE(Grip, nullptr);
  QTest::mousePress(Grip, Qt::LeftButton, {}, QPoint(20, 2));
  QTest::mouseMove(Grip, QPoint(20, -38));
  QTest::mouseRelease(Grip, Qt::LeftButton, {}, QPoint(20, -38));
  EXPECT_EQ(Panel().height(), Before + 40);
  EXPECT_EQ(Panel().geometry().top(), Last.geometry().bottom() + 1);
}

// Each column is the response view's chain response at the column's time,
// which is the plots' time at that column.
TEST_F(FrequencyMapWindow, AHiddenMapStaysHiddenInTheNextRun) {
  Window->frequencyMap()->showAction()->trigger();
  ASSERT_FALSE(Window->frequencyMap()->showAction()->isChecked());
  Window->saveLayout();
  Window->close();
  Window.reset();
  MakeWindow();
  EXPECT_TRUE(Window->frequencyMap()->showAction()->isChecked());
  Window->restoreLayout();
  EXPECT_FALSE(Window->frequencyMap()->showAction()->isChecked());
  Window->documents()->openFile(QString(QUELLORA_TEST_DATA) + "/play_sweep.crv");
  ASSERT_GT(Doc().filterCount(), 0);
  EXPECT_TRUE(Panel().isHidden());
  QSettings().remove("window/frequencyMap");
}

TEST_F(FrequencyMapWindow, AColumnIsTheResponseViewsChainAtItsTime) {
  OpenSweep();
  const MapImage& Map = *View().predicted();
  const MapFrequencies axis = View().frequencyAxis();
  ASSERT_EQ(Map.columns, View().mapArea().width());
  ASSERT_EQ(Map.rows, axis.rows);
  for (const int X : {0, Map.columns / 3, Map.columns - 1}) {
    const double T = View().timeAxis().xToValue(X);
    EXPECT_EQ(T, plot(0).timeAxis().xToValue(X));
    const ChainResponse Response = chainResponseAt(Doc().filters(), Doc().ampFilter(), T);
    for (int R = 0; R < Map.rows; R += 7) {
      const double Expected = chainLevelDb(Response, axis.frequency(R));
      EXPECT_NEAR(Map.at(X, R), Expected, 1e-6 + 2e-7 * std::abs(Expected)) << X << "," << R;
    }
  }
}

TEST_F(FrequencyMapWindow, TheTimeAxisFollowsThePlots) {
  OpenSweep();
  const auto ExpectFollows = [this](const Plot& P) {
    // The map follows once the plot has painted its new axis.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return View().timeAxis().pos() == P.timeAxis().pos() &&
                 View().timeAxis().scale() == P.timeAxis().scale();
        },
        5000));
    EXPECT_EQ(View().timeAxis().pos(), P.timeAxis().pos());
    EXPECT_EQ(View().timeAxis().scale(), P.timeAxis().scale());
    // Column 0 lies under the plot area's first column.
    EXPECT_EQ(View().mapToGlobal(View().mapArea().topLeft()).x(),
              P.mapToGlobal(QPoint(P.plotRect.left, 0)).x());
    EXPECT_EQ(View().mapArea().width(), P.plotWidth);
  };
  ExpectFollows(plot(0));

  // A zoom and a scroll of the amplitude plot, with Lock graphs on.
  Window->lockGraphsAction()->setChecked(true);
  plot(0).pointerTime = 1.0;
  plot(0).zoomAt(plot(0).timeAxis().scale() * 2, 0);
  plot(0).timeAxis().setPos(0.4);
  ExpectFollows(plot(0));
  WaitForMap();
  EXPECT_EQ(View().predicted()->columns, View().mapArea().width());

  // Unlocked, the map follows the plot that moved last.
  Window->lockGraphsAction()->setChecked(false);
  plot(2).timeAxis().setPos(1.7);
  ExpectFollows(plot(2));
  plot(0).timeAxis().setPos(0.9);
  ExpectFollows(plot(0));
}

// The wheel over the map zooms the plots' time axis at the pointer's time;
// their value axes stay.
TEST_F(FrequencyMapWindow, TheWheelOverTheMapZoomsTheTimeAxis) {
  OpenSweep();
  Window->lockGraphsAction()->setChecked(true);
  const double Scale = plot(0).timeAxis().scale();
  const double ValuePos = plot(1).valueAxis().pos();
  const QPoint At = MapPoint(0.25, 0.5);
  const int Column = At.x() - View().mapArea().left();
  const double time = View().timeAxis().xToValue(Column);
  QWheelEvent Turn(At, View().mapToGlobal(At), QPoint(), QPoint(0, Plot::WheelStep), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&View(), &Turn);
  EXPECT_GT(plot(0).timeAxis().scale(), Scale);
  EXPECT_EQ(plot(1).timeAxis().scale(), plot(0).timeAxis().scale());
  EXPECT_EQ(plot(1).valueAxis().pos(), ValuePos);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return View().timeAxis().scale() == plot(0).timeAxis().scale(); }, 5000));
  // The time under the pointer stays where it was.
  EXPECT_NEAR(View().timeAxis().xToValue(Column), time, 1.0 / View().timeAxis().scale());
}

TEST_F(FrequencyMapWindow, AClickSetsTheTimeCursorAsInThePlots) {
  OpenSweep();
  const QPoint At = MapPoint(0.3, 0.5);
  const double Expected = View().timeAxis().xToValue(At.x() - View().mapArea().left());
  QTest::mouseClick(&View(), Qt::LeftButton, {}, At);
  for (int I = 0; I < PlotStack::PlotCount; ++I)
    EXPECT_EQ(plot(I).cursorTime(), Expected) << I;
  EXPECT_EQ(View().cursorTime(), Expected);
  EXPECT_EQ(Window->timeLabel()->text(), QString::fromStdString(formatTime(Expected)));

  // The cursor line crosses the map in white, the playback position in red.
  View().setPlaybackTime(View().timeAxis().xToValue(20));
  const QImage Shot = View().grab().toImage();
  const int Y = View().mapArea().center().y();
  EXPECT_EQ(QColor(Shot.pixel(At.x(), Y)), QColor(Qt::white));
  EXPECT_EQ(QColor(Shot.pixel(View().mapArea().left() + 20, Y)), QColor(255, 64, 64));

  // A loop region is shaded lighter, what lies outside it stays.
  const int Inside = View().mapArea().left() + 60, Outside = View().mapArea().left() + 120;
  Panel().setLoopRegion(std::pair(View().timeAxis().xToValue(50), View().timeAxis().xToValue(70)));
  const QImage Shaded = View().grab().toImage();
  EXPECT_GT(QColor(Shaded.pixel(Inside, Y)).lightness(), QColor(Shot.pixel(Inside, Y)).lightness());
  EXPECT_EQ(Shaded.pixel(Outside, Y), Shot.pixel(Outside, Y));
  Panel().setLoopRegion(std::nullopt);
  EXPECT_EQ(View().grab().toImage().pixel(Inside, Y), Shot.pixel(Inside, Y));
}

TEST_F(FrequencyMapWindow, HoverShowsTimeFrequencyAndLevel) {
  OpenSweep();
  const QPoint At = MapPoint(0.5, 0.25);
  QTest::mouseMove(&View(), At);
  const QString Text = Panel().readout()->text();
  const int Column = At.x() - View().mapArea().left();
  const int Row = At.y() - View().mapArea().top();
  const double time = View().timeAxis().xToValue(Column);
  const double Frequency = View().frequencyAxis().frequency(Row);
  const double Level = View().predicted()->at(Column, Row);
  EXPECT_EQ(Text, QString("%1  %2 Hz  %3 dB")
                      .arg(QString::fromStdString(formatTime(time)))
                      .arg(std::lround(Frequency))
                      .arg(Level, 0, 'f', 1));
  EXPECT_EQ(View().textAt(View().mapArea().topLeft() - QPoint(5, 0)), QString());
}

// The legend spans the range below the map's maximum, first colour left,
// last colour right; the range box changes it.
TEST_F(FrequencyMapWindow, TheLegendShowsTheColourScale) {
  OpenSweep();
  const float Max = View().predicted()->max().value();
  MapLegend& Legend = *Panel().legend();
  EXPECT_DOUBLE_EQ(Legend.scale().high, Max);
  EXPECT_DOUBLE_EQ(Legend.scale().low, Max - 60.0);
  Panel().rangeBox()->setValue(40);
  EXPECT_DOUBLE_EQ(Legend.scale().low, Max - 40.0);
  EXPECT_EQ(Legend.highText(), QString("%1 dB").arg(Max, 0, 'f', 1));
  const QImage Shot = Legend.grab().toImage();
  const QRect Bar = Legend.barRect();
  EXPECT_EQ(Shot.pixel(Bar.left(), Bar.center().y()) & 0xFFFFFF, viridisColors().front());
  EXPECT_EQ(Shot.pixel(Bar.right(), Bar.center().y()) & 0xFFFFFF, viridisColors().back());
}

// A curve change shows a coarse map at once and the full one once the
// changes rest; the plots are not held up meanwhile.
TEST_F(FrequencyMapWindow, ACurveChangeIsFollowedCoarseThenInFull) {
  OpenSweep();
  QSignalSpy Shown(&Panel(), &FrequencyMapPanel::predictedShown);
  plot(1).curve = &Doc().filter(0).curve(0);
  Doc().filter(0).curve(0).nodes(1).y = 9000;
  plot(1).onCurveChange(&plot(1), plot(1).curve);
  EXPECT_TRUE(Panel().isComputing());
  WaitForMap();
  ASSERT_GE(Shown.count(), 2);
  EXPECT_FALSE(Shown.first().at(0).toBool());
  EXPECT_TRUE(Shown.last().at(0).toBool());
  const double T = View().timeAxis().xToValue(10);
  const ChainResponse Response = chainResponseAt(Doc().filters(), Doc().ampFilter(), T);
  EXPECT_NEAR(View().predicted()->at(10, 5),
              chainLevelDb(Response, View().frequencyAxis().frequency(5)), 1e-4);
}

TEST_F(FrequencyMapWindow, AChangeOfTheSourceColoursTheMap) {
  OpenSweep();
  const MapImage white = *View().predicted();
  Window->source()->colorAction(SourceColor::Brown)->trigger();
  EXPECT_TRUE(Panel().isComputing());
  WaitForMap();
  const MapFrequencies& axis = View().frequencyAxis();
  const auto Rate = static_cast<float>(mapSampleRate(Doc()));
  for (const int Row : {5, axis.rows / 2, axis.rows - 5})
    EXPECT_NEAR(View().predicted()->at(10, Row),
                white.at(10, Row) + sourceLevelDb(SourceColor::Brown, axis.frequency(Row), Rate),
                1e-4)
        << Row;
  Window->undoAction()->trigger();
  WaitForMap();
  EXPECT_NEAR(View().predicted()->at(10, 5), white.at(10, 5), 1e-4);
}

// Analyse renders the visible range: its spectrogram agrees with the
// prediction in the pass band, so the difference there is about 0 dB.
TEST_F(FrequencyMapWindow, AnalyseShowsTheSpectrogramOfTheRender) {
  BuildLowPass();
  QSignalSpy Ended(&Panel(), &FrequencyMapPanel::analysisEnded);
  QTest::mouseClick(Panel().analyseButton(), Qt::LeftButton);
  EXPECT_TRUE(Panel().isAnalysing());
  EXPECT_EQ(Panel().analyseButton()->text(), "Cancel");
  ASSERT_TRUE(Ended.wait(30000));
  EXPECT_TRUE(Ended.first().at(0).toBool());
  EXPECT_EQ(Panel().analyseButton()->text(), "Analyse");
  ASSERT_TRUE(View().analysed().has_value());
  EXPECT_EQ(View().mode(), MapMode::Analysed);

  const MapFrequencies axis = View().frequencyAxis();
  const MapImage Analysed = sampleSpectrogram(*View().analysed(), View().columnTimes(), axis);
  EXPECT_NEAR(MeanOverBand(Analysed, axis, 100, 2000),
              MeanOverBand(*View().predicted(), axis, 100, 2000), 3.0);
  Panel().modeBox()->setCurrentIndex(static_cast<int>(MapMode::Difference));
  EXPECT_EQ(View().mode(), MapMode::Difference);
  EXPECT_DOUBLE_EQ(Panel().legend()->scale().low, -12.0);
  EXPECT_DOUBLE_EQ(Panel().legend()->scale().high, 12.0);
  QTest::mouseMove(&View(), MapPoint(0.5, 0.8));
  EXPECT_TRUE(Panel().readout()->text().contains("difference"))
      << Panel().readout()->text().toStdString();
}

TEST_F(FrequencyMapWindow, AnAnalysisCanBeCancelledAndClosingTheWindowEndsIt) {
  BuildLowPass();
  // A long visible range: an analysis of some seconds.
  plot(0).timeAxis().setScale(plot(0).plotWidth / 3000.0);
  plot(0).paint();
  QSignalSpy Ended(&Panel(), &FrequencyMapPanel::analysisEnded);
  Panel().analyse();
  Panel().analyse(); // the button now cancels
  ASSERT_TRUE(Ended.count() == 1 || Ended.wait(30000));
  EXPECT_FALSE(Ended.first().at(0).toBool());
  EXPECT_FALSE(Panel().isAnalysing());
  EXPECT_FALSE(View().analysed().has_value());

  // Another document drops the analysis of the last one.
  plot(0).timeAxis().setScale(plot(0).plotWidth / 2.0);
  plot(0).paint();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return View().timeAxis().scale() == plot(0).timeAxis().scale(); }, 5000));
  Panel().analyse();
  ASSERT_TRUE(Ended.wait(30000));
  ASSERT_TRUE(View().analysed().has_value());
  Window->documents()->setModified(false);
  OpenSweep();
  EXPECT_FALSE(View().analysed().has_value());
  EXPECT_EQ(View().mode(), MapMode::Predicted);

  Panel().analyse();
  EXPECT_TRUE(Panel().isAnalysing());
  Window->documents()->setModified(false);
  Window->close();
  Window.reset(); // joins the worker without waiting for the whole render
}

// A job that waits until told, so that the runner's order can be watched.
struct TGate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  std::vector<int> Ran;

  MapJobRunner::Job Job(int Id, bool WaitForGate) {
    return [this, Id, WaitForGate](const std::atomic<bool>& Cancel) {
      std::unique_lock Guard(Lock);
      Ran.push_back(Id);
      Changed.notify_all();
      if (WaitForGate)
        Changed.wait(Guard, [&] { return Open || Cancel.load(); });
      if (Cancel.load())
        Ran.push_back(-Id);
      Changed.notify_all();
    };
  }
  void WaitForRuns(std::size_t count) {
    std::unique_lock Guard(Lock);
    Changed.wait(Guard, [&] { return Ran.size() >= count; });
  }
  // Wakes a waiting job to look at its cancel flag.
  void Poke() {
    const std::lock_guard Guard(Lock);
    Changed.notify_all();
  }
  void Release() {
    const std::lock_guard Guard(Lock);
    Open = true;
    Changed.notify_all();
  }
};

TEST(MapJobRunner, ALaterJobReplacesTheWaitingOneAndOnlyAYieldingJobStops) {
  TGate Gate;
  {
    MapJobRunner Runner;
    Runner.submit(Gate.Job(1, true), false);
    Gate.WaitForRuns(1);
    Runner.submit(Gate.Job(2, false), false); // replaced before it runs
    Runner.submit(Gate.Job(3, true), true);   // job 1 does not yield: it goes on
    EXPECT_TRUE(Runner.busy());
    Gate.Release();
    Gate.WaitForRuns(2);
    {
      const std::lock_guard Guard(Gate.Lock);
      Gate.Open = false;
    }
    Gate.Release();
  }
  EXPECT_EQ(Gate.Ran, (std::vector<int>{1, 3}));

  TGate Second;
  MapJobRunner Runner;
  Runner.submit(Second.Job(4, true), true);
  Second.WaitForRuns(1);
  Runner.submit(Second.Job(5, false), false); // job 4 yields: it is stopped
  Second.Poke();
  Second.WaitForRuns(3);
  EXPECT_EQ(Second.Ran, (std::vector<int>{4, -4, 5}));
}

TEST(MapJobRunner, CancelStopsTheRunningJobAndDropsTheWaitingOne) {
  TGate Gate;
  MapJobRunner Runner;
  Runner.submit(Gate.Job(1, true), false);
  Gate.WaitForRuns(1);
  Runner.submit(Gate.Job(2, false), false);
  EXPECT_TRUE(Runner.cancel()); // job 2 waited
  Gate.Poke();
  Gate.WaitForRuns(2);
  EXPECT_FALSE(Runner.cancel());
  EXPECT_EQ(Gate.Ran, (std::vector<int>{1, -1}));
}

} // namespace

} // namespace quellora
