// The window's edits of a curve as the document announces them: one notice
// for each change the user makes (each move of a drag), one for its Undo and
// one for its Redo, each with the time between the changed node's
// neighbours.

#include <QMouseEvent>
#include <functional>
#include <ostream>
#include <vector>

#include "AppFixture.h"
#include "plot/Axis.h"

namespace quellora {

namespace {

class WindowNotices : public AppWindow {
protected:
  // Amplitude nodes at a quarter, half and three quarters of the plot.
  void makeThreeNodes() {
    for (const double fx : {0.25, 0.5, 0.75})
      insertAt(0, fx, 0.5);
    ASSERT_EQ(amp().count(), 3);
    plot(0).setFocus(Qt::OtherFocusReason);
  }
  Curve& amp() { return doc().ampCurve(); }
  QPoint nodePoint(int i) {
    Plot& p = plot(0);
    return QPoint(p.plotRect.left + p.timeAxis().valueToX(amp().nodes(i).x),
                  p.plotRect.top + p.valueAxis().valueToY(amp().nodes(i).y));
  }
  void moveHeld(const QPoint& at) {
    Plot& p = plot(0);
    QMouseEvent e(QEvent::MouseMove, at, p.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&p, &e);
  }
  // Counts the notices from here on.
  void listen() {
    m_token = doc().notices().curveChanged.subscribe(
        [this](const CurveChanged& change) { m_heard.push_back(change); });
  }
  std::vector<CurveChanged> take() { return std::exchange(m_heard, {}); }

private:
  std::vector<CurveChanged> m_heard;
  Subscription m_token;
};

} // namespace

TEST_F(WindowNotices, ADragAnnouncesEachMoveAndItsUndoAndRedoOnce) {
  ASSERT_NO_FATAL_FAILURE(makeThreeNodes());
  const double before = amp().nodes(0).x;
  const double after = amp().nodes(2).x;
  // A click away from the nodes leaves none selected: the drag moves one.
  QTest::mouseClick(&plot(0), Qt::LeftButton, {}, areaPoint(0, 0.5, 0.1));
  ASSERT_EQ(amp().count(), 3);
  listen();
  const QPoint start = nodePoint(1);
  QTest::mousePress(&plot(0), Qt::LeftButton, {}, start);
  for (int step = 1; step <= 3; ++step)
    moveHeld(start + QPoint(2 * step, -3 * step));
  QTest::mouseRelease(&plot(0), Qt::LeftButton, {}, start + QPoint(6, -9));
  const std::vector<CurveChanged> moves = take();
  ASSERT_EQ(moves.size(), 3u);
  for (const CurveChanged& move : moves) {
    EXPECT_EQ(move.curve, &amp());
    EXPECT_EQ(move.span, (ChangeSpan{before, after}));
  }
  const std::function<void()> steps[] = {[this] { undo(); }, [this] { redo(); }};
  for (const auto& step : steps) {
    step();
    const std::vector<CurveChanged> heard = take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].curve, &amp());
    EXPECT_EQ(heard[0].span, (ChangeSpan{before, after}));
  }
}

struct KeyEdit {
  const char* name;
  std::vector<Qt::Key> keys; // the last one makes the change
};

void PrintTo(const KeyEdit& c, std::ostream* os) {
  *os << c.name;
}

class WindowKeyNotices : public WindowNotices, public ::testing::WithParamInterface<KeyEdit> {};

TEST_P(WindowKeyNotices, EachEditIsAnnouncedOnceAndSoAreItsUndoAndRedo) {
  ASSERT_NO_FATAL_FAILURE(makeThreeNodes());
  const std::vector<Qt::Key>& keys = GetParam().keys;
  for (std::size_t k = 0; k + 1 < keys.size(); ++k)
    QTest::keyClick(&plot(0), keys[k]);
  listen();
  QTest::keyClick(&plot(0), keys.back());
  for (const char* stage : {"edit", "undo", "redo"}) {
    SCOPED_TRACE(stage);
    const std::vector<CurveChanged> heard = take();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].curve, &amp());
    if (stage == std::string("edit"))
      undo();
    else if (stage == std::string("undo"))
      redo();
  }
}

// Period makes the next node the active one; Home the first.
INSTANTIATE_TEST_SUITE_P(Keys, WindowKeyNotices,
                         ::testing::Values(KeyEdit{"Nudge", {Qt::Key_Period, Qt::Key_Right}},
                                           KeyEdit{"NudgeUp", {Qt::Key_Period, Qt::Key_Up}},
                                           KeyEdit{"Delete", {Qt::Key_Period, Qt::Key_Delete}},
                                           KeyEdit{"Smooth", {Qt::Key_Period, Qt::Key_S}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowNotices, AnInsertedNodeIsAnnouncedOnce) {
  ASSERT_NO_FATAL_FAILURE(makeThreeNodes());
  listen();
  insertAt(0, 0.9, 0.5);
  const std::vector<CurveChanged> heard = take();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].span.from, amp().nodes(2).x);
  EXPECT_EQ(heard[0].span.to, ChangeSpan{}.to); // past the last node: open
}

} // namespace quellora
