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

QString fitFixture() {
  return QString(QUELLORA_TEST_DATA) + "/fit_view.crv";
}

class Fit : public AppWindow {
protected:
  // The range an axis shows: its value at pixel 0 and one pixel beyond.
  static void expectShows(const Axis& axis, double low, double high) {
    EXPECT_NEAR(axis.pos(), low, 1e-9);
    EXPECT_NEAR(axis.max(), high, 1e-9 * std::max(1.0, std::abs(high)));
  }
  void expectTimeAxes(double low, double high) {
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      expectShows(plot(i).timeAxis(), low, high);
    }
  }
  // The fixture: nodes from 0 s to 12 s; amplitude -12..0 dB, frequencies
  // 200..2200 Hz, one bandwidth node at 50 %, gains -3..9 dB; straight
  // segments only.
  void expectFixtureFitted() {
    expectTimeAxes(-0.6, 12.6);
    const double ranges[4][2] = {{-12.6, 0.6}, {100, 2300}, {44.5, 55.5}, {-3.6, 9.6}};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      expectShows(plot(i).valueAxis(), ranges[i][0], ranges[i][1]);
    }
  }
  void expectStartValueAxes() {
    const double positions[4] = {-26, -2000, -10, -12};
    const double scales[4] = {4, 1.0 / 192, 1, 3};
    for (int i = 0; i < 4; ++i) {
      EXPECT_DOUBLE_EQ(plot(i).valueAxis().pos(), positions[i]) << i;
      EXPECT_DOUBLE_EQ(plot(i).valueAxis().scale(), scales[i]) << i;
    }
  }
  // Another view than the fitted one, as a user's zoom and scroll leave it.
  void lookElsewhere() {
    for (Plot* p : m_window->plotStack()->plots()) {
      p->timeAxis().setScale(1.0);
      p->timeAxis().setPos(100.0);
      p->valueAxis().setScale(1.0);
      p->valueAxis().setPos(500.0);
    }
  }
};

} // namespace

TEST(FitArithmetic, TimeRangeIsTheNodeSpanWithAMarginOrADefault) {
  struct {
    std::optional<TimeSpan> span;
    double low, high;
  } const cases[] = {
      {TimeSpan{0, 12}, -0.6, 12.6},
      {TimeSpan{-2, 8}, -2.5, 8.5},
      {TimeSpan{3, 3}, 2.5, 13.5}, // every node at one time
      {std::nullopt, -0.5, 10.5},  // no node at all
      {TimeSpan{std::numeric_limits<double>::quiet_NaN(), 1}, -0.5, 10.5},
  };
  for (const auto& testCase : cases) {
    const AxisRange r = fittedTimeRange(testCase.span);
    EXPECT_NEAR(r.low, testCase.low, 1e-12);
    EXPECT_NEAR(r.high, testCase.high, 1e-12);
  }
}

TEST(FitArithmetic, ValueRangeHasTheLeastSpanAndAMargin) {
  struct {
    AxisRange values;
    double least, low, high;
  } const cases[] = {
      {{-12, 0}, 6, -12.6, 0.6},
      {{50, 50}, 10, 44.5, 55.5}, // a flat curve gets room about its value
      {{0, 2}, 6, -2.3, 4.3},     // narrower than the least span: widened
      {{200, 2200}, 100, 100, 2300},
  };
  for (const auto& testCase : cases) {
    const AxisRange r = fittedValueRange(testCase.values, testCase.least);
    EXPECT_NEAR(r.low, testCase.low, 1e-9);
    EXPECT_NEAR(r.high, testCase.high, 1e-9);
  }
}

TEST(FitArithmetic, AxisViewStaysWithinTheZoomSeries) {
  // The limits are the ends of the wheel's zoom series.
  const Axis axis(nullptr, AxisKind::Time);
  EXPECT_EQ(axis.scaleSteps().front(), GreatestFitScale);
  EXPECT_EQ(axis.scaleSteps().back(), LeastFitScale);

  const AxisView plain = axisViewFor({-0.6, 12.6}, 660);
  EXPECT_DOUBLE_EQ(plain.pos, -0.6);
  EXPECT_DOUBLE_EQ(plain.scale, 50.0);
  // Too narrow or too wide a range: the nearest limit, centred.
  const AxisView narrow = axisViewFor({1.0, 1.0 + 1e-9}, 384);
  EXPECT_EQ(narrow.scale, GreatestFitScale);
  EXPECT_NEAR(narrow.pos, 0.5, 1e-6);
  const AxisView wide = axisViewFor({0, 1e9}, 256);
  EXPECT_EQ(wide.scale, LeastFitScale);
  EXPECT_NEAR(wide.pos, 5e8 - 32768, 1e-3);
  const AxisView nothing = axisViewFor({std::numeric_limits<double>::quiet_NaN(), 1.0}, 100);
  EXPECT_TRUE(std::isfinite(nothing.pos));
  EXPECT_EQ(nothing.scale, GreatestFitScale);
}

TEST(FitArithmetic, CurveRangeTakesTheSegmentsBulges) {
  Curve bump;
  // Control values 0, 3, 3, 0: the segment rises to 9/4 halfway.
  bump.addNode(node(0, 0, 0, 0, 1, 3));
  bump.addNode(node(2, 0, -1, 3, 0, 0));
  Curve line;
  line.addNode(node(5, -1));
  line.addNode(node(6, 0.5));
  Curve empty;
  std::optional<AxisRange> r = curvesValueRange({&bump});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->low, 0.0);
  EXPECT_DOUBLE_EQ(r->high, 2.25);
  r = curvesValueRange({&empty, &bump, &line});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->low, -1.0);
  EXPECT_DOUBLE_EQ(r->high, 2.25);
  EXPECT_FALSE(curvesValueRange({&empty}));
  EXPECT_FALSE(curvesValueRange({}));
}

TEST_F(Fit, AnOpenedDocumentStartsFittedAndFRefitsIt) {
  m_window->documents()->openFile(fitFixture());
  ASSERT_EQ(doc().filterCount(), 2);
  expectFixtureFitted();

  lookElsewhere();
  QTest::keyClick(&plot(1), Qt::Key_F);
  expectFixtureFitted();
  lookElsewhere();
  toolButton(m_window->viewFit()->fitAction())->click();
  expectFixtureFitted();
  EXPECT_EQ(menuItem("View", "Fit"), m_window->viewFit()->fitAction());
}

// A fitted view is fitted again for the plots' new widths; one the user has
// zoomed or scrolled keeps its view.
TEST_F(Fit, AFittedViewStaysFittedThroughAResize) {
  m_window->documents()->openFile(fitFixture());
  expectFixtureFitted();
  const auto resizeTo = [this](const QSize& size) {
    const int before = plot(0).timeAxis().size();
    m_window->resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot(0).timeAxis().size() != before; }));
  };
  resizeTo(QSize(1100, 800));
  expectFixtureFitted();

  // Zoomed in, as the wheel does with Lock graphs on.
  for (Plot* p : m_window->plotStack()->plots())
    p->zoomAt(p->timeAxis().scale() * 2, 0);
  const double pos = plot(0).timeAxis().pos();
  const double scale = plot(0).timeAxis().scale();
  resizeTo(QSize(900, 740));
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plot(i).timeAxis().pos(), pos);
    EXPECT_EQ(plot(i).timeAxis().scale(), scale);
  }
}

TEST_F(Fit, ALogarithmicFrequencyAxisIsFittedInDecades) {
  m_window->documents()->openFile(fitFixture());
  m_window->logFrequencyAction()->trigger();
  Axis& axis = plot(1).valueAxis();
  ASSERT_TRUE(axis.logScale());
  lookElsewhere();
  QTest::keyClick(&plot(1), Qt::Key_F);
  // 200..2200 Hz with 5 % of its decades on either side.
  const double margin = std::pow(2200.0 / 200.0, 0.05);
  EXPECT_NEAR(axis.fromCoord(axis.pos()), 200.0 / margin, 1e-6);
  EXPECT_NEAR(axis.fromCoord(axis.max()), 2200.0 * margin, 1e-6);
  m_window->logFrequencyAction()->trigger();
}

TEST_F(Fit, NewAndAnExampleStartFitted) {
  // The empty document of the start: ten seconds, the start value axes.
  expectTimeAxes(-0.5, 10.5);
  expectStartValueAxes();

  m_window->documents()->openFile(fitFixture());
  m_window->documents()->newAction()->trigger();
  expectTimeAxes(-0.5, 10.5);
  expectStartValueAxes();

  QAction* wind = nullptr;
  for (QAction* entry : m_window->examplesMenu()->actions())
    if (menuCaption(entry) == "wind")
      wind = entry;
  ASSERT_NE(wind, nullptr);
  wind->trigger();
  ASSERT_GT(doc().filterCount(), 0);
  // wind.crv runs from 0 s to 12 s; every node shows.
  expectTimeAxes(-0.6, 12.6);
  for (int i = 0; i < 4; ++i) {
    Axis& axis = plot(i).valueAxis();
    for (Curve* c : curvesOfPlot(doc(), i))
      for (int k = 0; k < c->count(); ++k) {
        EXPECT_GT(c->nodes(k).y, axis.pos()) << i;
        EXPECT_LT(c->nodes(k).y, axis.max()) << i;
      }
  }
}

TEST_F(Fit, ADocumentOpenedBeforeTheWindowShowsIsFittedToItsShownSize) {
  // As the program starts: the window takes its remembered size, opens the
  // document named on the command line, then shows.
  m_window->close();
  m_window.reset();
  m_window = std::make_unique<MainWindow>(
      [] { return std::make_unique<TestWaveOut>(TestWaveOut::Fault::None); },
      std::make_unique<ScriptedDialogs>());
  m_window->resize(1100, 800);
  m_window->documents()->openFile(fitFixture());
  m_window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  ASSERT_GT(plot(0).timeAxis().size(), 860 - 146);
  expectFixtureFitted();
}

TEST_F(Fit, LockGraphsIsRememberedForTheNextRun) {
  // Off first: on is also the first run's state.
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked);
    if (m_window->timeAxesLocked() != locked)
      m_window->lockGraphsAction()->trigger();
    makeWindow();
    EXPECT_EQ(m_window->timeAxesLocked(), locked);
    EXPECT_EQ(m_window->lockGraphsAction()->isChecked(), locked);
  }
}

} // namespace quellora
