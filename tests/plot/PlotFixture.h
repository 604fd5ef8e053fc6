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

#include "plot/dpPlot.h"

namespace quellora {

// An editor that only shows the editing state a test sets, for tests of the
// drawing.
class TShownState : public TdPlotEditor {
public:
  TdEditView Shown;
  TdEditView View() const override { return Shown; }
};

// Attaches a TShownState to Plot; the plot draws what the returned view says.
inline TdEditView& ShowState(TdPlot& Plot) {
  auto Editor = std::make_unique<TShownState>();
  TdEditView& Shown = Editor->Shown;
  Plot.SetEditor(std::move(Editor));
  return Shown;
}

inline QColor BufferPixel(const TdPlot& Plot, int X, int Y) {
  return QColor(Plot.Bitmap().Canvas().pixel(X, Y));
}

// Pixel in plot-area coordinates.
inline QColor AreaPixel(const TdPlot& Plot, int X, int Y) {
  return BufferPixel(Plot, Plot.PlotRect.Left + X, Plot.PlotRect.Top + Y);
}

inline void ShowActive(QWidget& W) {
  W.show();
  W.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&W));
}

// Client point of a plot-area point.
inline QPoint ClientPoint(const TdPlot& Plot, int X, int Y) {
  return {Plot.PlotRect.Left + X, Plot.PlotRect.Top + Y};
}

// One wheel notch (Delta 120 = away from the user) at a plot-area point;
// returns whether the plot accepted it.
inline bool SendWheel(TdPlot& Plot, int X, int Y, int Delta,
                      Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPoint Local = ClientPoint(Plot, X, Y);
  QWheelEvent E(Local, Plot.mapToGlobal(Local), QPoint(), QPoint(0, Delta), Qt::NoButton, Modifiers,
                Qt::NoScrollPhase, false);
  E.setAccepted(false);
  QApplication::sendEvent(&Plot, &E);
  return E.isAccepted();
}

// A press, release or double click of Button, or a move with Button held, at
// a plot-area point.
inline void SendMouse(TdPlot& Plot, QEvent::Type Type, Qt::MouseButton Button, int X, int Y,
                      Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
  const QPoint Local = ClientPoint(Plot, X, Y);
  const Qt::MouseButtons Buttons = Type == QEvent::MouseButtonRelease ? Qt::NoButton : Button;
  QMouseEvent E(Type, QPointF(Local), QPointF(Plot.mapToGlobal(Local)),
                Type == QEvent::MouseMove ? Qt::NoButton : Button, Buttons, Modifiers);
  QApplication::sendEvent(&Plot, &E);
}

} // namespace quellora
