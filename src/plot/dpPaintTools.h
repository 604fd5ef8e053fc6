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
double ContrastRatio(const QColor& A, const QColor& B);

// Fills the rectangle Left..Right-1, Top..Bottom-1.
inline void FillBox(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& C) {
  if (Right > Left && Bottom > Top)
    P.fillRect(Left, Top, Right - Left, Bottom - Top, C);
}

// A horizontal or vertical line from (X1, Y1) up to, not including, (X2, Y2).
void StraightLine(QPainter& P, int X1, int Y1, int X2, int Y2, const QColor& C);
// Consecutive horizontal and vertical lines; the final point is not drawn.
void PolyLine(QPainter& P, std::initializer_list<QPoint> Points, const QColor& C);
// The outline of a rectangle drawn with a pen of width 1.
void FrameBox(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& C);
// Any line with a solid pen of the given width; a thin line omits its end.
void Line(QPainter& P, int X1, int Y1, int X2, int Y2, const QColor& C, int Width = 1);
// A rectangle outlined with a pen of Width, filled with Brush unless it is
// invalid (hollow).
void Rectangle(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& Pen,
               const QColor& Brush, int Width = 1);
// An ellipse within the bounds of a rectangle, outlined and filled.
void Ellipse(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& Pen,
             const QColor& Brush);
// The square (X, Y, K): K - 1 pixels each side of the centre, 2K - 1 wide.
inline void Square(QPainter& P, int X, int Y, int K, const QColor& Pen, const QColor& Brush,
                   int Width = 1) {
  Rectangle(P, X - K + 1, Y - K + 1, X + K, Y + K, Pen, Brush, Width);
}
// Text with the top left of its cell at (X, Y), background transparent.
void Text(QPainter& P, int X, int Y, const QString& S, const QColor& C);
// A dotted outline drawn in exclusive-or (a focus rectangle).
void XorDottedFrame(QPainter& P, int Left, int Top, int Right, int Bottom);

} // namespace dpPaint

} // namespace quellora
