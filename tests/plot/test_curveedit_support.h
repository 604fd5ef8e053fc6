#pragma once
// A shown offscreen plot with an editor, a curve bound to an undo manager and
// an in-memory clipboard, driven with real mouse and key events.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveText.h"
#include "curve/Undo.h"
#include "plot/CurveEdit.h"
#include "plot/Plot.h"

namespace quellora {

// Public, so that tables of edits can drive it.
class CurveEditFixture : public ::testing::Test {
public:
  void SetUp() override {
    curve.undoManager = &undo;
    plot.resize(640, 320);
    plot.curve = &curve;
    auto editor = std::make_unique<CurveEdit>(plot);
    edit = editor.get();
    edit->setClipboard(&clipboard);
    plot.setEditor(std::move(editor));
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    setScales(100, 1); // 100 pixels per second, 1 pixel per value unit
    // As after the plot was entered: the arrows reach the editing.
    plot.wantArrows = true;
  }

  // Sets both scales with the view starting at time 0 and value Bottom.
  void setScales(double timeScale, double valueScale, double bottom = 0) {
    plot.timeAxis().setPos(0);
    plot.valueAxis().setPos(bottom);
    plot.timeAxis().setScale(timeScale);
    plot.valueAxis().setScale(valueScale);
    plot.paint();
  }

  int addNode(double x, double y, double handle = 0.2, bool smooth = false) {
    CurveNode n;
    n.x = x;
    n.y = y;
    n.xIn = -handle;
    n.xOut = handle;
    n.smooth = smooth;
    const bool recording = undo.recording;
    undo.recording = false;
    const int i = curve.addNode(n);
    undo.recording = recording;
    return i;
  }

  // Plot-area pixel of a data point.
  QPoint pixelOf(double t, double v) const {
    return {plot.timeAxis().valueToX(t), plot.valueAxis().valueToY(v)};
  }
  QPoint nodePixel(int i) const { return pixelOf(curve.nodes(i).x, curve.nodes(i).y); }
  // Plot-area pixel to widget coordinates.
  QPoint widget(QPoint p) const { return p + QPoint(plot.plotRect.left, plot.plotRect.top); }

  void press(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mousePress(&plot, b, mods, widget(p));
  }
  void release(QPoint p, Qt::KeyboardModifiers mods = {}, Qt::MouseButton b = Qt::LeftButton) {
    QTest::mouseRelease(&plot, b, mods, widget(p));
  }
  void click(QPoint p, Qt::KeyboardModifiers mods = {}) {
    press(p, mods);
    release(p, mods);
  }
  // A pointer move with the given buttons held.
  void move(QPoint p, Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers mods = {}) {
    const QPoint w = widget(p);
    QMouseEvent e(QEvent::MouseMove, w, plot.mapToGlobal(w), Qt::NoButton, held, mods);
    QApplication::sendEvent(&plot, &e);
  }
  // Press, moves in Steps equal parts, release.
  void drag(QPoint from, QPoint to, int steps = 4, Qt::KeyboardModifiers mods = {}) {
    press(from, mods);
    for (int s = 1; s <= steps; ++s)
      move(from + (to - from) * s / steps, Qt::LeftButton, mods);
    release(to, mods);
  }
  void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&plot, k, mods); }

  std::vector<int> selected() const { return edit->selectionOf(curve).indices(); }
  CurveSelection& selection() const { return edit->selectionOf(curve); }
  std::vector<double> times() const {
    std::vector<double> result;
    for (int i = 0; i < curve.count(); ++i)
      result.push_back(curve.nodes(i).x);
    return result;
  }

  static bool onGrid(double t) {
    const double steps = t / SnapStep;
    return std::abs(steps - std::round(steps)) < 1e-9;
  }

  UndoManager undo; // outlives the curve, whose destruction switches it
  Curve curve;
  MemoryClipboard clipboard;
  Plot plot;
  CurveEdit* edit = nullptr; // owned by Plot
};

} // namespace quellora
