// SPDX-License-Identifier: GPL-3.0-or-later
// The paint routine of Plot: layout, margins and frame, caption, plot area,
// focus frame, scale readouts, grid, ticks and fading labels, curves, the
// owner's drawing and the time cursor, all into the back buffer.

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "plot/CurveDraw.h"
#include "plot/PaintTools.h"
#include "plot/Plot.h"

namespace quellora {

using namespace dpPaint;

namespace {

// Paints the whole plot image in one pass, back to front, so each later layer covers the earlier
// ones. The layout is settled first, because margins, caption, ticks and curves all take their
// positions from plotRect. The plot area step then gives both axes their length and refreshes
// their ticks before the grid, tick and label steps read them. One painter goes through all the
// helpers, and those that change its font, transform or clip for their own drawing put it back.
// Right and bottom edges of rectangles are exclusive.
const QColor FocusColor(96, 160, 224);

// Restores the painting flag however the paint ends.
class PaintGuard {
public:
  explicit PaintGuard(bool& flag) : m_flag(flag) { m_flag = true; }
  // The flag becomes false whatever it was before, so two guards on one flag must not be nested.
  ~PaintGuard() { m_flag = false; }
  // A copy would clear the flag at its own end while the paint still runs.
  PaintGuard(const PaintGuard&) = delete;
  PaintGuard& operator=(const PaintGuard&) = delete;

private:
  bool& m_flag;
};

} // namespace

// Returns the part of the image that was redrawn, which can be larger than the requested dirty
// box.
QRect Plot::paintBuffer(const QRect& dirty) {
  PaintGuard guard(m_painting);
  // Emptied before any drawing, so an area recorded while the paint runs is not wiped at its end.
  m_pending = QRect();
  const int w = width();
  const int h = height();
  const double ratio = devicePixelRatioF();
  // The pixel ratio counts too: a screen of another density needs a new bitmap even when the
  // logical size is unchanged.
  const bool resized =
      m_bitmap.width() != w || m_bitmap.height() != h || m_bitmap.pixelRatio() != ratio;
  if (resized)
    m_bitmap.setSize(w, h, ratio);

  // Room for the upright caption: its text height in the label font.
  const PlotRect previous = plotRect;
  const QFontMetrics metrics(font());
  // With a width of 400, margins of 40 and 10 and a font height of 15, left is 55 and right 390,
  // which gives 335 columns, numbered 0 to 334.
  plotRect = {m_margins.left(), m_margins.top(), w - m_margins.right(), h - m_margins.bottom()};
  plotRect.left += metrics.height();
  plotWidth = plotRect.right - plotRect.left;
  plotHeight = plotRect.bottom - plotRect.top;

  // A paint limited to a box leaves the rest of the image as it is, so that
  // the image stays equal to the screen; a changed layout or a cursor that
  // has to move elsewhere needs the whole control.
  const int c = m_timeAxis.valueToX(m_cursorTime);
  QRect box = dirty.intersected(rect());
  const bool sameLayout = previous.left == plotRect.left && previous.top == plotRect.top &&
                          previous.right == plotRect.right && previous.bottom == plotRect.bottom;
  // An empty request, or one wholly outside the control, also becomes a full paint. A moved cursor
  // needs one because its old column has to be erased as well as the new one drawn.
  if (resized || box.isEmpty() || !sameLayout || c != m_cursorPixel)
    box = rect();
  m_cursorPixel = c;
  // The layout fields are already up to date here, even though nothing can be drawn.
  if (!m_bitmap.hasCanvas())
    return box;

  QPainter p(&m_bitmap.canvas());
  p.setFont(font());
  if (box != rect())
    p.setClipRect(box);
  fillMargins(p, w, h);
  drawCaption(p);
  // Margins larger than the control make these sizes zero or negative, and then there is no area
  // to draw.
  if (plotWidth > 0 && plotHeight > 0) {
    p.setClipRect(box);
    drawPlotArea(p, box);
  }
  // The cursor comes last so that curves and the owner's drawing cannot cover it. Its column
  // counts from the left edge of the plot area.
  if (c >= 0 && c < plotWidth)
    drawCursorLine(p, c);
  return box;
}

void Plot::fillMargins(QPainter& p, int w, int h) {
  const QColor back = color();
  const PlotRect& r = plotRect;
  fillBox(p, 0, 0, w, r.top, back);
  // The row at r.bottom between left and right is left out by all four strips; it belongs to the
  // frame line that drawPlotArea puts around the area.
  fillBox(p, 0, r.bottom + 1, w, h, back);
  fillBox(p, 0, r.top, r.left, r.bottom + 1, back);
  fillBox(p, r.right, r.top, w, r.bottom + 1, back);
  // Has to follow the strips, which reach the control's edges and would paint over the frame.
  drawFrame(p, {0, 0, w, h}, m_borderStyle);
}

void Plot::drawFrame(QPainter& p, const PlotRect& r, FrameStyle style) {
  const QColor back = color();
  const QColor light = colorToQColor(ClBtnHighlight);
  const QColor shadow = colorToQColor(ClBtnShadow);
  const int l = r.left, t = r.top, rt = r.right, b = r.bottom;
  // A 3-D frame of width 1 on ring 1: the corners follow the two polylines.
  const auto frame3D = [&](const QColor& topLeft, const QColor& bottomRight) {
    polyLine(p, {{l, b - 1}, {l, t}, {rt - 1, t}}, topLeft);
    // Drawn second and running through both shared corners, top right and bottom left, so these
    // take the bottomRight colour.
    polyLine(p, {{rt - 1, t}, {rt - 1, b - 1}, {l - 1, b - 1}}, bottomRight);
  };
  switch (style) {
  case FrameStyle::None:
    frameBox(p, l, t, rt, b, back);
    frameBox(p, l + 1, t + 1, rt - 1, b - 1, back);
    break;
  case FrameStyle::Raised:
    frame3D(light, shadow);
    frameBox(p, l + 1, t + 1, rt - 1, b - 1, back);
    break;
  case FrameStyle::Lowered:
    frame3D(shadow, light);
    frameBox(p, l + 1, t + 1, rt - 1, b - 1, back);
    break;
  case FrameStyle::Gutter:
    frameBox(p, l + 1, t + 1, rt, b, light);
    // The dark frame lies one pixel up and left of the light one and is drawn over it, which gives
    // the look of an engraved groove.
    frameBox(p, l, t, rt - 1, b - 1, shadow);
    break;
  case FrameStyle::BlackRect:
    frameBox(p, l, t, rt, b, Qt::black);
    frameBox(p, l + 1, t + 1, rt - 1, b - 1, back);
    break;
  case FrameStyle::BoldRect:
    frameBox(p, l, t, rt, b, Qt::black);
    frameBox(p, l + 1, t + 1, rt - 1, b - 1, Qt::black);
    break;
  case FrameStyle::FocusRect: {
    // Dotted black on white: every other pixel along each polyline is black.
    int step = 0;
    const auto dotted = [&](std::initializer_list<QPoint> points) {
      const QPoint* previous = nullptr;
      for (const QPoint& point : points) {
        if (previous) {
          const int dx = (point.x() > previous->x()) - (point.x() < previous->x());
          const int dy = (point.y() > previous->y()) - (point.y() < previous->y());
          // The end point is left to the next side, so no corner is counted twice and the pattern
          // runs on around it: (0,0) to (4,0) paints columns 0 to 3, and the next side starts
          // black at step 4. Sides must be horizontal, vertical or exactly diagonal, or q never
          // meets the point.
          for (QPoint q = *previous; q != point; q += QPoint(dx, dy))
            p.fillRect(q.x(), q.y(), 1, 1, (step++ % 2) ? Qt::white : Qt::black);
        }
        previous = &point;
      }
    };
    dotted({{l, t}, {rt - 2, t}, {rt - 2, b - 1}, {l + 1, b - 1}, {l + 1, t}});
    step = 0;
    dotted({{l + 1, t + 1}, {rt - 1, t + 1}, {rt - 1, b - 2}, {l, b - 2}, {l, t}});
    break;
  }
  }
}

void Plot::drawCaption(QPainter& p) {
  if (m_caption.isEmpty())
    return;
  const QFontMetrics metrics(m_captionFont);
  // The width becomes a height once rotated: with top 20, plot height 200 and width 60, the text
  // starts at row 150 and rises to row 90, centred on 120.
  const int w = metrics.horizontalAdvance(m_caption);
  p.save();
  p.setFont(m_captionFont);
  // Rotated a quarter turn counter-clockwise: the text reads bottom to top
  // from (2, Y), its cell extending to the right.
  p.translate(2, plotRect.top + plotHeight / 2 + w / 2);
  p.rotate(-90);
  p.setPen(fontColor());
  // drawText takes a baseline, so the ascent moves the top of the text cell onto the translated
  // origin.
  p.drawText(0, metrics.ascent(), m_caption);
  p.restore();
}

void Plot::drawPlotArea(QPainter& p, const QRect& box) {
  const PlotRect& r = plotRect;
  const AreaColors colors = areaColors();
  rectangle(p, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1, colors.frame,
            isEnabled() ? colors.area : colorToQColor(ClBtnFace));
  drawFocusFrame(p);

  m_timeAxis.setSize(plotWidth);
  // Ranges are relative to the plot area, with the end one past the last column: a box at 100 of
  // width 50 and a left edge of 55 give 45 to 95.
  m_timeAxis.updateTicks(box.left() - r.left, box.left() + box.width() - r.left);
  m_valueAxis.setSize(plotHeight);
  // Rows grow downward while values grow upward, so the bottom row is passed first.
  m_valueAxis.updateTicks(box.top() + box.height() - r.top, box.top() - r.top);

  if (m_scaleReadouts)
    drawScaleReadouts(p);
  // Laid down before the grid, so that the translucent shade does not tint the grid lines.
  drawShadedRange(p);
  drawGrid(p);
  drawTimeTicks(p);
  drawValueTicks(p);

  p.save();
  const QRect area = QRect(r.left, r.top, plotWidth, plotHeight).intersected(box);
  p.setClipRect(area, Qt::IntersectClip);
  if (!area.isEmpty())
    drawCurves(*this, editView(), p, area);
  // Sent even when the visible area is empty. Receivers draw under the same clip and must do so
  // during the signal, since the painter does not outlive this paint.
  emit curvesDrawn(&p);
  p.restore();
}

void Plot::drawShadedRange(QPainter& p) {
  if (!hasShadedRange())
    return;
  const PlotRect& r = plotRect;
  // Kept within the area, so that a range far outside the view cannot
  // overflow a pixel position.
  const double lo = std::max(m_shadeStart, m_timeAxis.xToValue(-1));
  const double hi = std::min(m_shadeEnd, m_timeAxis.xToValue(plotWidth + 1));
  // Written as a negation so that NaN limits are turned away too, along with reversed ranges and
  // ranges out of view.
  if (!(lo < hi))
    return;
  const int x0 = std::clamp(m_timeAxis.valueToX(lo), 0, plotWidth);
  const int x1 = std::clamp(m_timeAxis.valueToX(hi), 0, plotWidth);
  QColor shade = palette().color(QPalette::Highlight);
  shade.setAlpha(areaColors().dark ? 72 : 48);
  // A range shorter than a pixel still gets one column: x0 and x1 both at 120 fill column 120.
  fillBox(p, r.left + x0, r.top, r.left + std::max(x1, x0 + 1), r.bottom, shade);
}

void Plot::drawFocusFrame(QPainter& p) {
  const PlotRect& r = plotRect;
  // Both cases paint the ring just outside the area's frame line, but only the focused one paints
  // a second ring beyond it. When focus is lost, that outer ring vanishes because fillMargins has
  // already covered it.
  if (hasFocus()) {
    frameBox(p, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2, FocusColor);
    frameBox(p, r.left - 3, r.top - 3, r.right + 3, r.bottom + 3,
             mixColor(FocusColor, color(), 0.6));
  } else {
    polyLine(p, {{r.left - 2, r.bottom}, {r.left - 2, r.top - 2}, {r.right + 1, r.top - 2}},
             colorToQColor(ClBtnShadow));
    polyLine(p, {{r.right + 1, r.top - 2}, {r.right + 1, r.bottom + 1}, {r.left - 3, r.bottom + 1}},
             areaColors().sheen);
  }
}

void Plot::drawScaleReadouts(QPainter& p) {
  const auto readout = [](const Axis& axis, const char* separator) {
    // The numbers are the minor index, the grade and the major index, followed by the reciprocal
    // of the scale: a scale of 4 pixels per unit passes 0.25 to formatRatio.
    return QString("%1 %2 %3%4scale=%5")
        .arg(axis.minorIndex())
        .arg(axis.grade())
        .arg(axis.majorIndex())
        .arg(separator)
        .arg(QString::fromStdString(formatRatio(1 / axis.scale())));
  };
  text(p, 140, plotRect.bottom, readout(m_timeAxis, " "), fontColor());
  // A logarithmic axis has no grade: its scale is pixels per decade.
  const QString values =
      m_valueAxis.logScale()
          ? QString("log scale=%1")
                .arg(QString::fromStdString(formatRatio(1 / m_valueAxis.scale())))
          : readout(m_valueAxis, "");
  text(p, 44, plotRect.bottom, values, fontColor());
}

void Plot::drawGrid(QPainter& p) {
  const PlotRect& r = plotRect;
  const AreaColors colors = areaColors();
  // The kind is the outer loop so that, where lines cross, those of a higher kind end up on top
  // whichever axis they belong to.
  for (int kind = 0; kind <= 2; ++kind) {
    const QColor& c = colors.grid[kind];
    for (int i = 0; i < m_timeAxis.tickCount(); ++i) {
      const int x = m_timeAxis.tickPixel(i);
      if (static_cast<int>(m_timeAxis.tickKind(i)) == kind && x >= 0 && x < plotWidth)
        fillBox(p, r.left + x, r.top, r.left + x + 1, r.bottom, c);
    }
    for (int i = 0; i < m_valueAxis.tickCount(); ++i) {
      const int y = m_valueAxis.tickPixel(i);
      if (static_cast<int>(m_valueAxis.tickKind(i)) == kind && y >= 0 && y < plotHeight)
        fillBox(p, r.left, r.top + y, r.right, r.top + y + 1, c);
    }
  }
}

void Plot::drawTimeTicks(QPainter& p) {
  const PlotRect& r = plotRect;
  const QFontMetrics metrics(p.font());
  const AreaColors colors = areaColors();
  for (int i = 0; i < m_timeAxis.tickCount(); ++i) {
    const int x = m_timeAxis.tickPixel(i);
    const int kind = static_cast<int>(m_timeAxis.tickKind(i));
    // One pixel of overhang is allowed on each side: a tick at -1 still has its shade in column 0.
    // The length grows with the kind, from two pixels for kind 0 to four for kind 2.
    if (x >= -1 && x <= plotWidth) {
      fillBox(p, r.left + x + 1, r.top - kind - 3, r.left + x + 2, r.top - 1, colors.tickShade);
      fillBox(p, r.left + x, r.top - kind - 3, r.left + x + 1, r.top - 1, colors.tick);
    }
    // Not bound to the visibility test above, since a label centred on a tick outside the area may
    // still reach into it and fade at the edge.
    if (kind != 0) {
      const QString label = QString::fromStdString(formatTime(m_timeAxis.tickValue(i)));
      drawTimeLabel(p, r.left + x - metrics.horizontalAdvance(label) / 2, r.top - 14, label, r.left,
                    r.right, 15, color());
    }
  }
}

void Plot::drawValueTicks(QPainter& p) {
  const PlotRect& r = plotRect;
  const AreaColors colors = areaColors();
  for (int i = 0; i < m_valueAxis.tickCount(); ++i) {
    const int y = m_valueAxis.tickPixel(i);
    const int kind = static_cast<int>(m_valueAxis.tickKind(i));
    if (y >= -1 && y <= plotHeight) {
      fillBox(p, r.left - kind - 3, r.top + y + 1, r.left - 1, r.top + y + 2, colors.tickShade);
      fillBox(p, r.left - kind - 3, r.top + y, r.left - 1, r.top + y + 1, colors.tick);
    }
    if (kind != 0) {
      const double v = m_valueAxis.tickValue(i);
      const QString label =
          QString::fromStdString(m_valueAxis.logScale() ? formatLogLabel(v) : formatValueLabel(v));
      // The longest tick starts at r.left - 5, so a label ending before r.left - 6 keeps one
      // column free.
      drawValueLabel(p, r.left - 6, r.top + y - 5, label, r.top, r.bottom, 6, color());
    }
  }
}

void Plot::drawTimeLabel(QPainter& p, int x, int y, const QString& label, int lo, int hi, int fade,
                         const QColor& back) {
  const QFontMetrics metrics(p.font());
  const QColor f = fontColor();
  if (x >= lo && x + metrics.horizontalAdvance(label) < hi) {
    text(p, x, y, label, f);
    return;
  }
  // The right-hand fade starts one character early.
  hi -= metrics.horizontalAdvance(QChar('d'));
  for (const QChar ch : label) {
    if (lo - fade < x && x < hi + fade) {
      QColor c = f;
      // The factor rises from 0 at the outer limit to 1 at the edge: with lo 55, fade 15 and x 49
      // it is 9 / 15 = 0.6.
      if (x < lo)
        c = mixColor(back, f, std::abs(lo - fade - x) / double(fade));
      else if (x >= hi)
        c = mixColor(back, f, std::abs(hi + fade - x) / double(fade));
      text(p, x, y, QString(ch), c);
    }
    // Skipped characters advance x as well, or the visible ones would shift left.
    x += metrics.horizontalAdvance(ch);
  }
}

int Plot::valueLabelsLeft() const {
  // The upright caption's cell covers the columns from 2 on, the frame the
  // two outermost; one column is kept free.
  const int captionRight = m_caption.isEmpty() ? 2 : 2 + QFontMetrics(m_captionFont).height();
  // A caption font height of 15 covers columns 2 to 16, so labels may start at 18; without a
  // caption they may start at 3.
  return captionRight + 1;
}

void Plot::drawValueLabel(QPainter& p, int right, int y, const QString& label, int lo, int hi,
                          int fade, const QColor& back) {
  const QFontMetrics metrics(p.font());
  const QColor f = fontColor();
  QColor c = f;
  if (!(y >= lo && y + metrics.height() < hi)) {
    // Half the text height moves the fade limits so that they apply to the label's middle. With
    // height 14, lo 20 and fade 6, fadeLo is 13: a label at y 10 gets factor 0.5, and one at 7 or
    // above it is not drawn.
    const int d = metrics.height() / 2;
    const int fadeLo = lo - d;
    const int fadeHi = hi - d;
    if (!(fadeLo - fade < y && y < fadeHi + fade))
      return;
    if (y < fadeLo)
      c = mixColor(back, f, std::abs(fadeLo - fade - y) / double(fade));
    else if (y >= fadeHi)
      c = mixColor(back, f, std::abs(fadeHi + fade - y) / double(fade));
  }
  // A label stays clear of the caption on its left, squeezed if it must, and
  // of the scale readouts below the plot area.
  p.save();
  p.setClipRect(QRect(0, 0, width(), hi), Qt::IntersectClip);
  const int left = valueLabelsLeft();
  const int w = metrics.horizontalAdvance(label);
  // With no room at all the label is drawn unsqueezed, because a zero or negative factor would
  // flatten or mirror it. In the other branch w is therefore above 0 and can be divided by.
  if (right - w >= left || right <= left) {
    text(p, right - w, y, label, c);
  } else {
    p.translate(left, 0);
    // Scaling after the move keeps the left end fixed: with left 18, right 49 and a width of 40
    // the factor is 31 / 40 = 0.775.
    p.scale(double(right - left) / w, 1);
    text(p, 0, y, label, c);
  }
  p.restore();
}

} // namespace quellora
