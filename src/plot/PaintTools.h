// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pixel-exact drawing helpers for the plot's conventions: a line stops before
// its end point, a rectangle (left, top, right, bottom) excludes its right
// column and bottom row, text is placed by the top left of its cell.

#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QString>

#include <initializer_list>

namespace quellora {

namespace dpPaint {

// The contrast ratio of two sRGB colours, from 1 (alike) to 21 (black on
// white), by their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);

// Fills the rectangle Left..Right-1, Top..Bottom-1.
inline void fillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
  if (right > left && bottom > top)
    p.fillRect(left, top, right - left, bottom - top, c);
}

// A horizontal or vertical line from (X1, Y1) up to, not including, (X2, Y2).
void straightLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c);
// Consecutive horizontal and vertical lines; the final point is not drawn.
void polyLine(QPainter& p, std::initializer_list<QPoint> points, const QColor& c);
// The outline of a rectangle drawn with a pen of width 1.
void frameBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c);
// Any line with a solid pen of the given width; a thin line omits its end.
void line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c, int width = 1);
// A rectangle outlined with a pen of Width, filled with Brush unless it is
// invalid (hollow).
void rectangle(QPainter& p, int left, int top, int right, int bottom, const QColor& pen,
               const QColor& brush, int width = 1);
// An ellipse within the bounds of a rectangle, outlined and filled.
void ellipse(QPainter& p, int left, int top, int right, int bottom, const QColor& pen,
             const QColor& brush);
// The square (X, Y, K): K - 1 pixels each side of the centre, 2K - 1 wide.
inline void square(QPainter& p, int x, int y, int k, const QColor& pen, const QColor& brush,
                   int width = 1) {
  rectangle(p, x - k + 1, y - k + 1, x + k, y + k, pen, brush, width);
}
// Text with the top left of its cell at (X, Y), background transparent.
void text(QPainter& p, int x, int y, const QString& s, const QColor& c);
// A dotted outline drawn in exclusive-or (a focus rectangle).
void xorDottedFrame(QPainter& p, int left, int top, int right, int bottom);

} // namespace dpPaint

} // namespace quellora
