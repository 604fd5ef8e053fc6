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

class NodeTools : public AppWindow {
protected:
  void SetUp() override {
    QSettings().remove(LogKey);
    AppWindow::SetUp();
  }
  void TearDown() override {
    AppWindow::TearDown();
    QSettings().remove(LogKey);
  }
  QAction* LogItem() { return MenuItem("View", "Logarithmic Frequency"); }
  Curve& Frequency() { return Doc().filter(0).curve(0); }

  static constexpr const char* LogKey = "view/logFrequency";
};

TEST_F(NodeTools, TheStatusFieldShowsThePointUnderThePointer) {
  AddFilter(FilterType::LowPass);
  const QPoint At = AreaPoint(1, 0.25, 0.5);
  QTest::mouseMove(&plot(1), At);
  const Plot& P = plot(1);
  const QString Expected = P.readoutText(At.x() - P.plotRect.left, At.y() - P.plotRect.top);
  EXPECT_TRUE(Expected.endsWith(" Hz"));
  EXPECT_EQ(Window->pointerLabel()->text(), Expected);
  QTest::mouseMove(&plot(0), AreaPoint(0));
  EXPECT_TRUE(Window->pointerLabel()->text().endsWith(" dB"));
}

TEST_F(NodeTools, CtrlClickAddsANodeAsOneUndoStep) {
  AddFilter(FilterType::LowPass);
  ASSERT_EQ(Frequency().count(), 0);
  QTest::mouseClick(&plot(1), Qt::LeftButton, Qt::ControlModifier, AreaPoint(1, 0.3, 0.4));
  ASSERT_EQ(Frequency().count(), 1);
  Undo();
  EXPECT_EQ(Frequency().count(), 0);
  Redo();
  EXPECT_EQ(Frequency().count(), 1);
}

TEST_F(NodeTools, ADoubleClickOnEmptySpaceStillEnlargesThePlot) {
  AddFilter(FilterType::LowPass);
  DoubleClick(&plot(1), AreaPoint(1, 0.3, 0.4));
  FinishLayout();
  EXPECT_EQ(Window->plotStack()->enlargedPlot(), 1);
  EXPECT_EQ(Frequency().count(), 0);
}

TEST_F(NodeTools, TheInspectorAppliesAsOneUndoStep) {
  InsertAt(0, 0.5, 0.5);
  ASSERT_EQ(Doc().ampCurve().count(), 1);
  const double Before = Doc().ampCurve().nodes(0).y;
  plot(0).setFocus();
  QTest::keyClick(&plot(0), Qt::Key_Return);
  auto* Inspector = plot(0).findChild<NodeInspector*>();
  ASSERT_NE(Inspector, nullptr);
  Inspector->field(NodeInspector::Value)->setText("+3 dB");
  ASSERT_TRUE(Inspector->apply());
  EXPECT_DOUBLE_EQ(Doc().ampCurve().nodes(0).y, Before + 3);
  EXPECT_TRUE(Window->isWindowModified());
  Inspector->close();
  Undo();
  EXPECT_DOUBLE_EQ(Doc().ampCurve().nodes(0).y, Before);
  Undo(); // the insert
  EXPECT_EQ(Doc().ampCurve().count(), 0);
}

TEST_F(NodeTools, LogarithmicFrequencyChangesTheViewAloneAndIsRemembered) {
  AddFilter(FilterType::LowPass);
  InsertAt(1, 0.5, 0.5);
  ASSERT_EQ(Frequency().count(), 1);
  const CurveNode Node = Frequency().nodes(0);
  const int Row = plot(1).valueAxis().valueToY(Node.y);
  QAction* item = LogItem();
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isCheckable());
  EXPECT_FALSE(item->isChecked());
  const double Top = plot(1).valueAxis().max();
  const int Steps = Doc().undoManager().stepCount();

  item->trigger();
  EXPECT_TRUE(plot(1).valueAxis().logScale());
  for (const int Other : {0, 2, 3})
    EXPECT_FALSE(plot(Other).valueAxis().logScale()) << Other;
  EXPECT_EQ(Frequency().nodes(0), Node);
  EXPECT_NE(plot(1).valueAxis().valueToY(Node.y), Row);
  // The view reaches as high as it did; no change of the document.
  EXPECT_NEAR(plot(1).valueAxis().fromCoord(plot(1).valueAxis().max()), Top, Top * 1e-9);
  EXPECT_EQ(Doc().undoManager().stepCount(), Steps);

  // The next run starts in the log view.
  Window->close();
  Window.reset();
  MakeWindow();
  EXPECT_TRUE(LogItem()->isChecked());
  EXPECT_TRUE(plot(1).valueAxis().logScale());
  LogItem()->trigger();
  EXPECT_FALSE(plot(1).valueAxis().logScale());
  EXPECT_FALSE(QSettings().value(LogKey).toBool());
}

} // namespace

} // namespace quellora
