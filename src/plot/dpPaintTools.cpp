/*
 * Paints simple shapes on whole pixels: level and upright lines and box outlines become filled
 * boxes, while slanted lines and ellipses are pen strokes. Right and Bottom lie just outside a
 * box, and a line leaves out its end point, so the segments of PolyLine meet without painting a
 * corner twice. Line, Ellipse and Text leave their pen set on the painter; XorDottedFrame restores
 * its state.
 */
#include "plot/dpPaintTools.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace quellora {

namespace dpPaint {

namespace {

// Relative luminance (0 black .. 1 white) of an sRGB colour.
double Luminance(const QColor& C) {
  const auto Linear = [](int V) {
    const double X = V / 255.0;
    return X <= 0.04045 ? X / 12.92 : std::pow((X + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Linear(C.red()) + 0.7152 * Linear(C.green()) + 0.0722 * Linear(C.blue());
}

} // namespace

// Runs from 1 for equal luminance to 21 for black and white, (1 + 0.05) / (0 + 0.05), in either
// order of the arguments.
double ContrastRatio(const QColor& A, const QColor& B) {
  const double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

void StraightLine(QPainter& P, int X1, int Y1, int X2, int Y2, const QColor& C) {
  if (Y1 == Y2) {
    // The start pixel is painted and the end pixel is not, in both directions: from X 10 to 4 the
    // box spans 5 up to 11, which is pixels 5 to 10.
    if (X2 > X1)
      FillBox(P, X1, Y1, X2, Y1 + 1, C);
    else if (X2 < X1)
      FillBox(P, X2 + 1, Y1, X1 + 1, Y1 + 1, C);
  } else if (X1 == X2) {
    if (Y2 > Y1)
      FillBox(P, X1, Y1, X1 + 1, Y2, C);
    else
      FillBox(P, X1, Y2 + 1, X1 + 1, Y1 + 1, C);
  } else {
    Line(P, X1, Y1, X2, Y2, C);
  }
}

void PolyLine(QPainter& P, std::initializer_list<QPoint> Points, const QColor& C) {
  const QPoint* Previous = nullptr;
  for (const QPoint& Point : Points) {
    if (Previous)
      StraightLine(P, Previous->x(), Previous->y(), Point.x(), Point.y(), C);
    Previous = &Point;
  }
}

void FrameBox(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& C) {
  if (Right <= Left || Bottom <= Top)
    return;
  FillBox(P, Left, Top, Right, Top + 1, C);
  FillBox(P, Left, Bottom - 1, Right, Bottom, C);
  FillBox(P, Left, Top, Left + 1, Bottom, C);
  FillBox(P, Right - 1, Top, Right, Bottom, C);
}

void Line(QPainter& P, int X1, int Y1, int X2, int Y2, const QColor& C, int Width) {
  if (X1 == X2 && Y1 == Y2)
    return;
  // A flat-capped cosmetic line leaves out its last pixel; wide lines get
  // round ends.
  P.setPen(QPen(C, Width, Qt::SolidLine, Width > 1 ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin));
  P.drawLine(X1, Y1, X2, Y2);
}

void Rectangle(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& Pen,
               const QColor& Brush, int Width) {
  if (Right <= Left || Bottom <= Top)
    return;
  if (Width == 1 && Brush.isValid()) {
    // The outline's colour under the whole box, the brush inside it: two
    // fills in place of five.
    FillBox(P, Left, Top, Right, Bottom, Pen);
    FillBox(P, Left + 1, Top + 1, Right - 1, Bottom - 1, Brush);
    return;
  }
  if (Brush.isValid())
    FillBox(P, Left + 1, Top + 1, Right - 1, Bottom - 1, Brush);
  // A wide pen is centred on the outline.
  const int Out = (Width - 1) / 2;
  const int In = Width - 1 - Out;
  // Rings with a positive i lie outside the outline: width 3 adds one on each side of it, width 2
  // a single one outside.
  for (int i = -Out; i <= In; ++i)
    FrameBox(P, Left - i, Top - i, Right + i, Bottom + i, Pen);
}

void Ellipse(QPainter& P, int Left, int Top, int Right, int Bottom, const QColor& Pen,
             const QColor& Brush) {
  if (Right <= Left || Bottom <= Top)
    return;
  P.setPen(QPen(Pen, 1));
  if (Brush.isValid())
    P.setBrush(Brush);
  else
    P.setBrush(Qt::NoBrush);
  P.drawEllipse(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
  P.setBrush(Qt::NoBrush);
}

void Text(QPainter& P, int X, int Y, const QString& S, const QColor& C) {
  P.setPen(C);
  // drawText takes the baseline, so Y, the top of the text, is moved down by the ascent.
  P.drawText(X, Y + QFontMetrics(P.font()).ascent(), S);
}

void XorDottedFrame(QPainter& P, int Left, int Top, int Right, int Bottom) {
  if (Right - Left < 1 || Bottom - Top < 1)
    return;
  P.save();
  // Exclusive-or with white inverts a pixel, so a second call with the same corners removes the
  // frame.
  P.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // Every other pixel along the outline, counted from the top left corner.
  const auto Dot = [&P](int X, int Y) { P.fillRect(X, Y, 1, 1, Qt::white); };
  for (int X = Left; X < Right; X += 2) {
    Dot(X, Top);
    if (Bottom - 1 > Top)
      Dot(X, Bottom - 1);
  }
  // Leaves out the top and bottom rows, since a dot inverted twice would vanish; the tests for
  // boxes one pixel high or wide have the same reason.
  for (int Y = Top + 2; Y < Bottom - 1; Y += 2) {
    Dot(Left, Y);
    if (Right - 1 > Left)
      Dot(Right - 1, Y);
  }
  P.restore();
}

} // namespace dpPaint

} // namespace quellora
