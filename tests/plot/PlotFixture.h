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
class ShownState : public PlotEditor {
public:
  EditView shown;
  EditView view() const override { return shown; }
};

// Attaches a ShownState to Plot; the plot draws what the returned view says.
inline EditView& showState(Plot& plot) {
  auto editor = std::make_unique<ShownState>();
  EditView& shown = editor->shown;
  plot.setEditor(std::move(editor));
  return shown;
}

inline QColor bufferPixel(const Plot& plot, int x, int y) {
  return QColor(plot.bitmap().canvas().pixel(x, y));
}

// Pixel in plot-area coordinates.
inline QColor areaPixel(const Plot& plot, int x, int y) {
  return bufferPixel(plot, plot.plotRect.left + x, plot.plotRect.top + y);
}

inline void showActive(QWidget& w) {
  w.show();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Client point of a plot-area point.
inline QPoint clientPoint(const Plot& plot, int x, int y) {
  return {plot.plotRect.left + x, plot.plotRect.top + y};
}

// One wheel notch (Delta 120 = away from the user) at a plot-area point;
// returns whether the plot accepted it.
inline bool sendWheel(Plot& plot, int x, int y, int delta,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint local = clientPoint(plot, x, y);
  QWheelEvent e(local, plot.mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                Qt::NoScrollPhase, false);
  e.setAccepted(false);
  QApplication::sendEvent(&plot, &e);
  return e.isAccepted();
}

// A press, release or double click of Button, or a move with Button held, at
// a plot-area point.
inline void sendMouse(Plot& plot, QEvent::Type type, Qt::MouseButton button, int x, int y,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QPoint local = clientPoint(plot, x, y);
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent e(type, QPointF(local), QPointF(plot.mapToGlobal(local)),
                type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
  QApplication::sendEvent(&plot, &e);
}

} // namespace quellora
