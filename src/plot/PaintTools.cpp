// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/PaintTools.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace quellora {

namespace dpPaint {

namespace {

// Relative luminance (0 black .. 1 white) of an sRGB colour.
double luminance(const QColor& c) {
  // Undoes the sRGB transfer curve, which is a straight line near black and a power above it. A
  // channel of 128 is about 0.502 and becomes about 0.216.
  const auto linear = [](int v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white gives 1; green counts most and blue least.
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. The added 0.05
  // keeps the divisor above zero: white on black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void straightLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c) {
  // The start pixel is drawn in either direction, which is why the reversed boxes shift by one:
  // from x 10 to 4 the columns 5 to 10 are filled. Equal points draw nothing.
  if (y1 == y2) {
    if (x2 > x1)
      fillBox(p, x1, y1, x2, y1 + 1, c);
    else if (x2 < x1)
      fillBox(p, x2 + 1, y1, x1 + 1, y1 + 1, c);
  } else if (x1 == x2) {
    if (y2 > y1)
      fillBox(p, x1, y1, x1 + 1, y2, c);
    else
      fillBox(p, x1, y2 + 1, x1 + 1, y1 + 1, c);
  } else {
    line(p, x1, y1, x2, y2, c);
  }
}

void polyLine(QPainter& p, std::initializer_list<QPoint> points, const QColor& c) {
  const QPoint* previous = nullptr;
  for (const QPoint& point : points) {
    if (previous)
      straightLine(p, previous->x(), previous->y(), point.x(), point.y(), c);
    // Each line leaves out its end, and the next one draws that pixel as its start, so joints have
    // no gap.
    previous = &point;
  }
}

void frameBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
  if (right <= left || bottom <= top)
    return;
  // The four corner pixels are painted twice, which shows only with a translucent colour.
  fillBox(p, left, top, right, top + 1, c);
  fillBox(p, left, bottom - 1, right, bottom, c);
  fillBox(p, left, top, left + 1, bottom, c);
  fillBox(p, right - 1, top, right, bottom, c);
}

void line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c, int width) {
  if (x1 == x2 && y1 == y2)
    return;
  // A flat-capped cosmetic line leaves out its last pixel; wide lines get
  // round ends.
  p.setPen(QPen(c, width, Qt::SolidLine, width > 1 ? Qt::RoundCap : Qt::FlatCap, Qt::RoundJoin));
  p.drawLine(x1, y1, x2, y2);
}

void rectangle(QPainter& p, int left, int top, int right, int bottom, const QColor& pen,
               const QColor& brush, int width) {
  if (right <= left || bottom <= top)
    return;
  if (width == 1 && brush.isValid()) {
    // The outline's colour under the whole box, the brush inside it: two
    // fills in place of five.
    fillBox(p, left, top, right, bottom, pen);
    fillBox(p, left + 1, top + 1, right - 1, bottom - 1, brush);
    return;
  }
  if (brush.isValid())
    fillBox(p, left + 1, top + 1, right - 1, bottom - 1, brush);
  // A wide pen is centred on the outline.
  const int out = (width - 1) / 2;
  // For width 3 the frames run from one pixel inside the outline to one outside. An even width
  // puts its extra pixel outside: width 2 draws the outline and one frame around it.
  const int in = width - 1 - out;
  for (int i = -out; i <= in; ++i)
    frameBox(p, left - i, top - i, right + i, bottom + i, pen);
}

void ellipse(QPainter& p, int left, int top, int right, int bottom, const QColor& pen,
             const QColor& brush) {
  if (right <= left || bottom <= top)
    return;
  p.setPen(QPen(pen, 1));
  if (brush.isValid())
    p.setBrush(brush);
  else
    p.setBrush(Qt::NoBrush);
  // A pen of width 1 covers one pixel more than the rectangle's size, hence the -1: bounds 0 to 10
  // give a size of 9 and an outline on pixels 0 to 9.
  p.drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
  // Leaves the painter without a brush, so that later shapes are not filled by accident; the pen
  // stays changed.
  p.setBrush(Qt::NoBrush);
}

void text(QPainter& p, int x, int y, const QString& s, const QColor& c) {
  p.setPen(c);
  // Qt places text by its baseline, so the ascent is added to get there from the top of the cell.
  p.drawText(x, y + QFontMetrics(p.font()).ascent(), s);
}

void xorDottedFrame(QPainter& p, int left, int top, int right, int bottom) {
  if (right - left < 1 || bottom - top < 1)
    return;
  p.save();
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // Every other pixel along the outline, counted from the top left corner.
  const auto dot = [&p](int x, int y) { p.fillRect(x, y, 1, 1, Qt::white); };
  for (int x = left; x < right; x += 2) {
    dot(x, top);
    // In a frame one pixel high both rows coincide, and a second exclusive-or would erase the dot
    // just drawn. The test for a single column below has the same reason.
    if (bottom - 1 > top)
      dot(x, bottom - 1);
  }
  // Starts at top + 2 and stops before the bottom row, because the loop above has already dotted
  // both rows and a repeated dot would vanish.
  for (int y = top + 2; y < bottom - 1; y += 2) {
    dot(left, y);
    if (right - 1 > left)
      dot(right - 1, y);
  }
  p.restore();
}

} // namespace dpPaint

} // namespace quellora
