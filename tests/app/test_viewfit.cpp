// View Fit: the arithmetic of fitting, the plots fitted on open, New and an
// example and by F, and Lock graphs remembered from one run to the next.

#include <QAction>
#include <QSettings>
#include <cmath>
#include <limits>

#include "AppFixture.h"
#include "app/ViewFit.h"
#include "curve/curve_helpers.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

QString FitFixture() {
  return QString(QUELLORA_TEST_DATA) + "/fit_view.crv";
}

class Fit : public AppWindow {
protected:
  // The range an axis shows: its value at pixel 0 and one pixel beyond.
  static void ExpectShows(const Axis& axis, double Low, double High) {
    EXPECT_NEAR(axis.pos(), Low, 1e-9);
    EXPECT_NEAR(axis.max(), High, 1e-9 * std::max(1.0, std::abs(High)));
  }
  void ExpectTimeAxes(double Low, double High) {
    for (int I = 0; I < 4; ++I) {
      SCOPED_TRACE(I);
      ExpectShows(plot(I).timeAxis(), Low, High);
    }
  }
  // The fixture: nodes from 0 s to 12 s; amplitude -12..0 dB, frequencies
  // 200..2200 Hz, one bandwidth node at 50 %, gains -3..9 dB; straight
  // segments only.
  void ExpectFixtureFitted() {
    ExpectTimeAxes(-0.6, 12.6);
    const double Ranges[4][2] = {{-12.6, 0.6}, {100, 2300}, {44.5, 55.5}, {-3.6, 9.6}};
    for (int I = 0; I < 4; ++I) {
      SCOPED_TRACE(I);
      ExpectShows(plot(I).valueAxis(), Ranges[I][0], Ranges[I][1]);
    }
  }
  void ExpectStartValueAxes() {
    const double Positions[4] = {-26, -2000, -10, -12};
    const double Scales[4] = {4, 1.0 / 192, 1, 3};
    for (int I = 0; I < 4; ++I) {
      EXPECT_DOUBLE_EQ(plot(I).valueAxis().pos(), Positions[I]) << I;
      EXPECT_DOUBLE_EQ(plot(I).valueAxis().scale(), Scales[I]) << I;
    }
  }
  // Another view than the fitted one, as a user's zoom and scroll leave it.
  void LookElsewhere() {
    for (Plot* P : Window->plotStack()->plots()) {
      P->timeAxis().setScale(1.0);
      P->timeAxis().setPos(100.0);
      P->valueAxis().setScale(1.0);
      P->valueAxis().setPos(500.0);
    }
  }
};

} // namespace

TEST(FitArithmetic, TimeRangeIsTheNodeSpanWithAMarginOrADefault) {
  struct {
    std::optional<TimeSpan> Span;
    double Low, High;
  } const Cases[] = {
      {TimeSpan{0, 12}, -0.6, 12.6},
      {TimeSpan{-2, 8}, -2.5, 8.5},
      {TimeSpan{3, 3}, 2.5, 13.5}, // every node at one time
      {std::nullopt, -0.5, 10.5},  // no node at all
      {TimeSpan{std::numeric_limits<double>::quiet_NaN(), 1}, -0.5, 10.5},
  };
  for (const auto& Case : Cases) {
    const AxisRange R = fittedTimeRange(Case.Span);
    EXPECT_NEAR(R.low, Case.Low, 1e-12);
    EXPECT_NEAR(R.high, Case.High, 1e-12);
  }
}

TEST(FitArithmetic, ValueRangeHasTheLeastSpanAndAMargin) {
  struct {
    AxisRange Values;
    double Least, Low, High;
  } const Cases[] = {
      {{-12, 0}, 6, -12.6, 0.6},
      {{50, 50}, 10, 44.5, 55.5}, // a flat curve gets room about its value
      {{0, 2}, 6, -2.3, 4.3},     // narrower than the least span: widened
      {{200, 2200}, 100, 100, 2300},
  };
  for (const auto& Case : Cases) {
    const AxisRange R = fittedValueRange(Case.Values, Case.Least);
    EXPECT_NEAR(R.low, Case.Low, 1e-9);
    EXPECT_NEAR(R.high, Case.High, 1e-9);
  }
}

TEST(FitArithmetic, AxisViewStaysWithinTheZoomSeries) {
  // The limits are the ends of the wheel's zoom series.
  const Axis axis(nullptr, AxisKind::Time);
  EXPECT_EQ(axis.scaleSteps().front(), GreatestFitScale);
  EXPECT_EQ(axis.scaleSteps().back(), LeastFitScale);

  const AxisView Plain = axisViewFor({-0.6, 12.6}, 660);
  EXPECT_DOUBLE_EQ(Plain.pos, -0.6);
  EXPECT_DOUBLE_EQ(Plain.scale, 50.0);
  // Too narrow or too wide a range: the nearest limit, centred.
  const AxisView Narrow = axisViewFor({1.0, 1.0 + 1e-9}, 384);
  EXPECT_EQ(Narrow.scale, GreatestFitScale);
  EXPECT_NEAR(Narrow.pos, 0.5, 1e-6);
  const AxisView Wide = axisViewFor({0, 1e9}, 256);
  EXPECT_EQ(Wide.scale, LeastFitScale);
  EXPECT_NEAR(Wide.pos, 5e8 - 32768, 1e-3);
  const AxisView Nothing = axisViewFor({std::numeric_limits<double>::quiet_NaN(), 1.0}, 100);
  EXPECT_TRUE(std::isfinite(Nothing.pos));
  EXPECT_EQ(Nothing.scale, GreatestFitScale);
}

TEST(FitArithmetic, CurveRangeTakesTheSegmentsBulges) {
  Curve Bump;
  // Control values 0, 3, 3, 0: the segment rises to 9/4 halfway.
  Bump.addNode(Node(0, 0, 0, 0, 1, 3));
  Bump.addNode(Node(2, 0, -1, 3, 0, 0));
  Curve Line;
  Line.addNode(Node(5, -1));
  Line.addNode(Node(6, 0.5));
  Curve Empty;
  std::optional<AxisRange> R = curvesValueRange({&Bump});
  ASSERT_TRUE(R);
  EXPECT_DOUBLE_EQ(R->low, 0.0);
  EXPECT_DOUBLE_EQ(R->high, 2.25);
  R = curvesValueRange({&Empty, &Bump, &Line});
  ASSERT_TRUE(R);
  EXPECT_DOUBLE_EQ(R->low, -1.0);
  EXPECT_DOUBLE_EQ(R->high, 2.25);
  EXPECT_FALSE(curvesValueRange({&Empty}));
  EXPECT_FALSE(curvesValueRange({}));
}

TEST_F(Fit, AnOpenedDocumentStartsFittedAndFRefitsIt) {
  Window->documents()->openFile(FitFixture());
  ASSERT_EQ(Doc().filterCount(), 2);
  ExpectFixtureFitted();

  LookElsewhere();
  QTest::keyClick(&plot(1), Qt::Key_F);
  ExpectFixtureFitted();
  LookElsewhere();
  ToolButton(Window->viewFit()->fitAction())->click();
  ExpectFixtureFitted();
  EXPECT_EQ(MenuItem("View", "Fit"), Window->viewFit()->fitAction());
}

TEST_F(Fit, ALogarithmicFrequencyAxisIsFittedInDecades) {
  Window->documents()->openFile(FitFixture());
  Window->logFrequencyAction()->trigger();
  Axis& axis = plot(1).valueAxis();
  ASSERT_TRUE(axis.logScale());
  LookElsewhere();
  QTest::keyClick(&plot(1), Qt::Key_F);
  // 200..2200 Hz with 5 % of its decades on either side.
  const double Margin = std::pow(2200.0 / 200.0, 0.05);
  EXPECT_NEAR(axis.fromCoord(axis.pos()), 200.0 / Margin, 1e-6);
  EXPECT_NEAR(axis.fromCoord(axis.max()), 2200.0 * Margin, 1e-6);
  Window->logFrequencyAction()->trigger();
}

TEST_F(Fit, NewAndAnExampleStartFitted) {
  // The empty document of the start: ten seconds, the start value axes.
  ExpectTimeAxes(-0.5, 10.5);
  ExpectStartValueAxes();

  Window->documents()->openFile(FitFixture());
  Window->documents()->newAction()->trigger();
  ExpectTimeAxes(-0.5, 10.5);
  ExpectStartValueAxes();

  QAction* Wind = nullptr;
  for (QAction* Entry : Window->examplesMenu()->actions())
    if (MenuCaption(Entry) == "wind")
      Wind = Entry;
  ASSERT_NE(Wind, nullptr);
  Wind->trigger();
  ASSERT_GT(Doc().filterCount(), 0);
  // wind.crv runs from 0 s to 12 s; every node shows.
  ExpectTimeAxes(-0.6, 12.6);
  for (int I = 0; I < 4; ++I) {
    Axis& axis = plot(I).valueAxis();
    for (Curve* C : curvesOfPlot(Doc(), I))
      for (int K = 0; K < C->count(); ++K) {
        EXPECT_GT(C->nodes(K).y, axis.pos()) << I;
        EXPECT_LT(C->nodes(K).y, axis.max()) << I;
      }
  }
}

TEST_F(Fit, ADocumentOpenedBeforeTheWindowShowsIsFittedToItsShownSize) {
  // As the program starts: the window takes its remembered size, opens the
  // document named on the command line, then shows.
  Window->close();
  Window.reset();
  Window = std::make_unique<MainWindow>(
      [] { return std::make_unique<TestWaveOut>(TestWaveOut::Fault::None); },
      std::make_unique<ScriptedDialogs>());
  Window->resize(1100, 800);
  Window->documents()->openFile(FitFixture());
  Window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
  ASSERT_GT(plot(0).timeAxis().size(), 860 - 146);
  ExpectFixtureFitted();
}

TEST_F(Fit, LockGraphsIsRememberedForTheNextRun) {
  for (bool Locked : {true, false}) {
    SCOPED_TRACE(Locked);
    if (Window->timeAxesLocked() != Locked)
      Window->lockGraphsAction()->trigger();
    MakeWindow();
    EXPECT_EQ(Window->timeAxesLocked(), Locked);
    EXPECT_EQ(Window->lockGraphsAction()->isChecked(), Locked);
  }
}

} // namespace quellora
