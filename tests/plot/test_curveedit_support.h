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
    curve.undoManager = &Undo;
    plot.resize(640, 320);
    plot.curve = &curve;
    auto Editor = std::make_unique<CurveEdit>(plot);
    Edit = Editor.get();
    Edit->setClipboard(&clipboard);
    plot.setEditor(std::move(Editor));
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    SetScales(100, 1); // 100 pixels per second, 1 pixel per value unit
    // As after the plot was entered: the arrows reach the editing.
    plot.wantArrows = true;
  }

  // Sets both scales with the view starting at time 0 and value Bottom.
  void SetScales(double TimeScale, double ValueScale, double Bottom = 0) {
    plot.timeAxis().setPos(0);
    plot.valueAxis().setPos(Bottom);
    plot.timeAxis().setScale(TimeScale);
    plot.valueAxis().setScale(ValueScale);
    plot.paint();
  }

  int AddNode(double X, double Y, double Handle = 0.2, bool Smooth = false) {
    CurveNode N;
    N.x = X;
    N.y = Y;
    N.xIn = -Handle;
    N.xOut = Handle;
    N.smooth = Smooth;
    const bool Recording = Undo.recording;
    Undo.recording = false;
    const int I = curve.addNode(N);
    Undo.recording = Recording;
    return I;
  }

  // Plot-area pixel of a data point.
  QPoint PixelOf(double T, double V) const {
    return {plot.timeAxis().valueToX(T), plot.valueAxis().valueToY(V)};
  }
  QPoint NodePixel(int I) const { return PixelOf(curve.nodes(I).x, curve.nodes(I).y); }
  // Plot-area pixel to widget coordinates.
  QPoint Widget(QPoint P) const { return P + QPoint(plot.plotRect.left, plot.plotRect.top); }

  void Press(QPoint P, Qt::KeyboardModifiers Mods = {}, Qt::MouseButton B = Qt::LeftButton) {
    QTest::mousePress(&plot, B, Mods, Widget(P));
  }
  void Release(QPoint P, Qt::KeyboardModifiers Mods = {}, Qt::MouseButton B = Qt::LeftButton) {
    QTest::mouseRelease(&plot, B, Mods, Widget(P));
  }
  void Click(QPoint P, Qt::KeyboardModifiers Mods = {}) {
    Press(P, Mods);
    Release(P, Mods);
  }
  // A pointer move with the given buttons held.
  void Move(QPoint P, Qt::MouseButtons Held = Qt::NoButton, Qt::KeyboardModifiers Mods = {}) {
    const QPoint W = Widget(P);
    QMouseEvent E(QEvent::MouseMove, W, plot.mapToGlobal(W), Qt::NoButton, Held, Mods);
    QApplication::sendEvent(&plot, &E);
  }
  // Press, moves in Steps equal parts, release.
  void Drag(QPoint From, QPoint To, int Steps = 4, Qt::KeyboardModifiers Mods = {}) {
    Press(From, Mods);
    for (int S = 1; S <= Steps; ++S)
      Move(From + (To - From) * S / Steps, Qt::LeftButton, Mods);
    Release(To, Mods);
  }
  void key(Qt::Key K, Qt::KeyboardModifiers Mods = {}) { QTest::keyClick(&plot, K, Mods); }

  std::vector<int> Selected() const {
    std::vector<int> Result;
    for (int I = 0; I < curve.count(); ++I)
      if (curve.nodes(I).selected)
        Result.push_back(I);
    return Result;
  }
  std::vector<double> Times() const {
    std::vector<double> Result;
    for (int I = 0; I < curve.count(); ++I)
      Result.push_back(curve.nodes(I).x);
    return Result;
  }

  static bool OnGrid(double T) {
    const double Steps = T / SnapStep;
    return std::abs(Steps - std::round(Steps)) < 1e-9;
  }

  UndoManager Undo; // outlives the curve, whose destruction switches it
  Curve curve;
  MemoryClipboard clipboard;
  Plot plot;
  CurveEdit* Edit = nullptr; // owned by Plot
};

} // namespace quellora
