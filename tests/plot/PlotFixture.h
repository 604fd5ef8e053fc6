#pragma once
// Helpers of the plot tests: a plot in a shown window, pixels of its back
// buffer, and input sent the way the window system sends it.

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "plot/Plot.h"

namespace quellora {

// An editor that only shows the editing state a test sets, for tests of the
// drawing.
class TShownState : public PlotEditor {
public:
  EditView Shown;
  EditView view() const override { return Shown; }
};

// Attaches a TShownState to Plot; the plot draws what the returned view says.
inline EditView& ShowState(Plot& plot) {
  auto Editor = std::make_unique<TShownState>();
  EditView& Shown = Editor->Shown;
  plot.setEditor(std::move(Editor));
  return Shown;
}

inline QColor BufferPixel(const Plot& plot, int X, int Y) {
  return QColor(plot.bitmap().canvas().pixel(X, Y));
}

// Pixel in plot-area coordinates.
inline QColor AreaPixel(const Plot& plot, int X, int Y) {
  return BufferPixel(plot, plot.plotRect.left + X, plot.plotRect.top + Y);
}

inline void ShowActive(QWidget& W) {
  W.show();
  W.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
}

// Client point of a plot-area point.
inline QPoint ClientPoint(const Plot& plot, int X, int Y) {
  return {plot.plotRect.left + X, plot.plotRect.top + Y};
}

// One wheel notch (Delta 120 = away from the user) at a plot-area point;
// returns whether the plot accepted it.
inline bool SendWheel(Plot& plot, int X, int Y, int Delta,
                      Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPoint Local = ClientPoint(plot, X, Y);
  QWheelEvent E(Local, plot.mapToGlobal(Local), QPoint(), QPoint(0, Delta), Qt::NoButton, Modifiers,
                Qt::NoScrollPhase, false);
  E.setAccepted(false);
  QApplication::sendEvent(&plot, &E);
  return E.isAccepted();
}

// A press, release or double click of Button, or a move with Button held, at
// a plot-area point.
inline void SendMouse(Plot& plot, QEvent::Type Type, Qt::MouseButton Button, int X, int Y,
                      Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPoint Local = ClientPoint(plot, X, Y);
  const Qt::MouseButtons Buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button;
  QMouseEvent E(Type, QPointF(Local), QPointF(plot.mapToGlobal(Local)),
                Type == QEvent::MouseMove ? Qt::NoButton : Button, Buttons, Modifiers);
  QApplication::sendEvent(&plot, &E);
}

} // namespace quellora
