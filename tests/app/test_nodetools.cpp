// The node tools in the window: the pointer readout in the status bar, the
// logarithmic frequency view, adding with Ctrl and a click, and the node
// inspector.

#include "AppFixture.h"

#include <QLineEdit>
#include <QSettings>

#include "plot/Axis.h"
#include "plot/NodeInspector.h"

namespace quellora {

namespace {

// Drives the window with simulated mouse, key and menu input, then compares the document, the
// status field and the axes with what they held before. Tests that need a frequency curve add a
// filter first, because frequency() reads curve 0 of filter 0. The stored log-view setting is
// cleared around each test, so one test's choice does not reach the next.
class NodeTools : public AppWindow {
protected:
  void SetUp() override {
    // A window made while this key is true starts in the log view, so the key has to go before the
    // base class sets up.
    QSettings().remove(LogKey);
    AppWindow::SetUp();
  }
  void TearDown() override {
    AppWindow::TearDown();
    QSettings().remove(LogKey);
  }
  QAction* logItem() { return menuItem("View", "Logarithmic Frequency"); }
  Curve& frequency() { return doc().filter(0).curve(0); }

  static constexpr const char* LogKey = "view/logFrequency";
};

TEST_F(NodeTools, TheStatusFieldShowsThePointUnderThePointer) {
  addFilter(FilterType::LowPass);
  const QPoint at = areaPoint(1, 0.25, 0.5);
  QTest::mouseMove(&plot(1), at);
  const Plot& p = plot(1);
  // The readout takes coordinates relative to the plot rectangle, while the mouse event uses those
  // of the widget, hence the subtraction.
  const QString expected = p.readoutText(at.x() - p.plotRect.left, at.y() - p.plotRect.top);
  EXPECT_TRUE(expected.endsWith(" Hz"));
  EXPECT_EQ(m_window->pointerLabel()->text(), expected);
  QTest::mouseMove(&plot(0), areaPoint(0));
  EXPECT_TRUE(m_window->pointerLabel()->text().endsWith(" dB"));
}

TEST_F(NodeTools, CtrlClickAddsANodeAsOneUndoStep) {
  addFilter(FilterType::LowPass);
  ASSERT_EQ(frequency().count(), 0);
  QTest::mouseClick(&plot(1), Qt::LeftButton, Qt::ControlModifier, areaPoint(1, 0.3, 0.4));
  ASSERT_EQ(frequency().count(), 1);
  // One undo has to take out the node and leave the filter, which the next line still reads.
  undo();
  EXPECT_EQ(frequency().count(), 0);
  redo();
  EXPECT_EQ(frequency().count(), 1);
}

TEST_F(NodeTools, ADoubleClickOnEmptySpaceStillEnlargesThePlot) {
  addFilter(FilterType::LowPass);
  doubleClick(&plot(1), areaPoint(1, 0.3, 0.4));
  finishLayout();
  EXPECT_EQ(m_window->plotStack()->enlargedPlot(), 1);
  EXPECT_EQ(frequency().count(), 0);
}

TEST_F(NodeTools, TheInspectorAppliesAsOneUndoStep) {
  insertAt(0, 0.5, 0.5);
  ASSERT_EQ(doc().ampCurve().count(), 1);
  const double before = doc().ampCurve().nodes(0).y;
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Return);
  auto* inspector = plot(0).findChild<NodeInspector*>();
  ASSERT_NE(inspector, nullptr);
  // The sign makes the entry relative: a node at -6 dB would go to -3 dB, not to 3 dB.
  inspector->field(NodeInspector::Value)->setText("+3 dB");
  ASSERT_TRUE(inspector->apply());
  EXPECT_DOUBLE_EQ(doc().ampCurve().nodes(0).y, before + 3);
  EXPECT_TRUE(m_window->isWindowModified());
  inspector->close();
  undo();
  EXPECT_DOUBLE_EQ(doc().ampCurve().nodes(0).y, before);
  undo(); // the insert
  EXPECT_EQ(doc().ampCurve().count(), 0);
}

TEST_F(NodeTools, LogarithmicFrequencyChangesTheViewAloneAndIsRemembered) {
  addFilter(FilterType::LowPass);
  insertAt(1, 0.5, 0.5);
  ASSERT_EQ(frequency().count(), 1);
  // A copy, so the comparison after the switch is with the values from before it.
  const CurveNode node = frequency().nodes(0);
  const int row = plot(1).valueAxis().valueToY(node.y);
  QAction* item = logItem();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  // On the linear axis max() is already a frequency; on the logarithmic one it is a coordinate
  // that fromCoord() must turn back before the two can be compared.
  const double top = plot(1).valueAxis().max();
  const int steps = doc().undoManager().stepCount();

  item->trigger();
  EXPECT_TRUE(plot(1).valueAxis().logScale());
  for (const int other : {0, 2, 3})
    EXPECT_FALSE(plot(other).valueAxis().logScale()) << other;
  EXPECT_EQ(frequency().nodes(0), node);
  EXPECT_NE(plot(1).valueAxis().valueToY(node.y), row);
  // The view reaches as high as it did; no change of the document.
  EXPECT_NEAR(plot(1).valueAxis().fromCoord(plot(1).valueAxis().max()), top, top * 1e-9);
  EXPECT_EQ(doc().undoManager().stepCount(), steps);

  // The next run starts in the log view.
  m_window->close();
  // The action in item came from the window destroyed here, so the lines below look it up again
  // through logItem().
  m_window.reset();
  makeWindow();
  EXPECT_TRUE(logItem()->isChecked());
  EXPECT_TRUE(plot(1).valueAxis().logScale());
  logItem()->trigger();
  EXPECT_FALSE(plot(1).valueAxis().logScale());
  EXPECT_FALSE(QSettings().value(LogKey).toBool());
}

} // namespace

} // namespace quellora
