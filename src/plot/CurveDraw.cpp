// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/CurveDraw.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "curve/CurveSelection.h"
#include "plot/PaintTools.h"
#include "plot/Plot.h"

namespace quellora {

using namespace dpPaint;

const HandleColors HandleColorsA = {QColor(128, 160, 255), QColor(192, 208, 255),
                                    QColor(64, 96, 192), QColor(160, 176, 224)};
const HandleColors HandleColorsB = {QColor(255, 128, 128), QColor(255, 192, 192),
                                    QColor(192, 64, 64), QColor(224, 160, 160)};
const HandleColors HandleColorsC = {QColor(255, 0, 0), QColor(255, 160, 160), QColor(160, 0, 0),
                                    QColor(224, 160, 160)};
const HandleColors HandleColorsD = {QColor(0, 128, 255), QColor(160, 176, 255), QColor(0, 64, 192),
                                    QColor(160, 176, 224)};
const HandleColors HandleColorsE = {QColor(0, 255, 0), QColor(160, 255, 160), QColor(0, 128, 0),
                                    QColor(160, 224, 160)};

namespace {

const QColor SelectedPen(0, 0, 255), SelectedBrush(0, 128, 255);
const QColor ActivePen(0, 128, 0), ActiveBrush(0, 255, 0);
const QColor NodePen(64, 128, 64), NodeBrush(128, 192, 128);
const QColor Hollow; // an invalid colour: outline only

// Pixel positions of data points in the plot area.
struct Mapping {
  const Axis& time;
  const Axis& value;
  int x(double t) const { return time.valueToX(t); }
  int y(double v) const { return value.valueToY(v); }
};

// Time sampling of the continuous curves: one sample per pixel, or per snap
// step when that is longer; markers when a step spans more than 5 pixels.
struct Sampling {
  double t0 = 0;
  double step = 0;
  int count = 0;
  bool markers = false;
};

Sampling continuousSampling(const Plot& plot) {
  const Axis& time = plot.timeAxis();
  const double perPixel = 1 / time.scale();
  Sampling s;
  if (perPixel >= Plot::SnapStep) {
    s.step = perPixel;
  } else {
    s.step = Plot::SnapStep;
    s.markers = perPixel < Plot::SnapStep / 5;
  }
  s.t0 = plot.snapTime(time.xToValue(0)) - s.step;
  const double t1 = plot.snapTime(time.xToValue(plot.plotWidth)) + s.step;
  // Samples are taken as T0 + j * Step (so that they stay on multiples of the
  // snap step) while below T1; the count is bounded because far from zero a
  // step may vanish in the rounding of the time.
  const double span = (t1 - s.t0) / s.step;
  const double limit = 4.0 * (std::max(plot.plotWidth, 0) + 4);
  s.count = span > 0 ? static_cast<int>(std::min(std::ceil(span), limit)) : 0;
  while (s.count > 0 && !(s.t0 + (s.count - 1) * s.step < t1))
    --s.count;
  return s;
}

// The curve sampled from time Start on, in Pen; pass Start = -inf for all.
void sampledLine(const Plot& plot, QPainter& p, Curve& crv, const Sampling& s, double start,
                 const QColor& pen) {
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  const CurveNodes nodes = crv.allNodes();
  CurveReader reader;
  reader.reset(nodes);
  for (int j = 0; j < s.count; ++j) {
    const double a = s.t0 + j * s.step;
    const double b = a + s.step;
    if (!(a + 1e-8 >= start))
      continue;
    const int x1 = m.x(a), x2 = m.x(b);
    const int y1 = m.y(reader.valueAt(nodes, a));
    const int y2 = m.y(reader.valueInSegment(nodes, b));
    line(p, l + x1, t + y1, l + x2, t + y2, pen);
    if (s.markers)
      square(p, l + x2, t + y2, 2, pen, Hollow);
  }
}

void drawBackCurves(const Plot& plot, QPainter& p, const Sampling& s) {
  for (Curve* back : plot.backCurves) {
    if (!back || back == plot.curve || back->count() == 0)
      continue;
    const AreaColors colors = plot.areaColors();
    sampledLine(plot, p, *back, s, back->nodes(0).x,
                mixColor(readableCurveColor(colors, colorToQColor(back->color)), colors.fade, 0.5));
  }
}

// Plot-area pixels of the nodes From..To-1 of a curve, each mapped once.
class NodePixels {
public:
  NodePixels(const Mapping& m, const Curve& crv, int from, int to) : m_from(from) {
    m_pixels.reserve(static_cast<std::size_t>(std::max(to - from, 0)));
    for (int i = from; i < to; ++i) {
      const CurveNode& n = crv.nodes(i);
      m_pixels.emplace_back(m.x(n.x), m.y(n.y));
    }
  }
  QPoint operator[](int i) const { return m_pixels[static_cast<std::size_t>(i - m_from)]; }

private:
  int m_from;
  std::vector<QPoint> m_pixels;
};

// Nodes that cannot be told apart: this many or more in one pixel column.
constexpr int CrowdedColumn = 4;

// A node's marker: its centre in client pixels, size, colours and shape.
struct Marker {
  int x = 0;
  int y = 0;
  int k = 2;
  QColor pen;
  QColor brush;
  bool round = false;
};

bool isSelected(const EditView& view, int i) {
  return view.selection != nullptr && view.selection->isSelected(i);
}

// The marker of node i, whose plot-area pixel is At.
Marker markerOf(QPoint at, const PlotRect& r, const EditView& view, const Curve& crv, int i,
                bool focused) {
  const CurveNode& n = crv.nodes(i);
  Marker mk;
  mk.x = r.left + at.x();
  mk.y = r.top + at.y();
  const long long distance = std::llabs(static_cast<long long>(view.activeNode) - i);
  int k = static_cast<int>(std::max(4 - distance, -1LL));
  if (focused && isSelected(view, i)) {
    mk.pen = SelectedPen;
    mk.brush = SelectedBrush;
    k = std::max(k, 4);
  } else {
    k = std::max(k, 2);
    mk.pen = k == 4 ? ActivePen : NodePen;
    mk.brush = k == 4 ? ActiveBrush : NodeBrush;
  }
  if (i == view.hoverNode && view.hoverSide == 0) {
    mk.pen = hotColor(mk.pen);
    if (k < 4)
      ++k;
  }
  mk.k = k;
  mk.round = n.smooth && k > 2;
  return mk;
}

void drawMarker(QPainter& p, const Marker& mk) {
  if (mk.round)
    ellipse(p, mk.x - mk.k + 1, mk.y - mk.k + 1, mk.x + mk.k, mk.y + mk.k, mk.pen, mk.brush);
  else
    square(p, mk.x, mk.y, mk.k, mk.pen, mk.brush);
}

// The nodes First..Last-1, all in one crowded pixel column, whose markers are
// drawn: those that stand out (the active node, its neighbours and the hovered
// node), and of the selected and of the other nodes the highest and the
// lowest. Ascending.
std::vector<int> tellableNodes(const NodePixels& pixels, const EditView& view, int first, int last,
                               bool focused) {
  std::vector<int> chosen;
  for (const int i : {view.activeNode - 1, view.activeNode, view.activeNode + 1})
    if (i >= first && i < last)
      chosen.push_back(i);
  if (view.hoverNode >= first && view.hoverNode < last && view.hoverSide == 0)
    chosen.push_back(view.hoverNode);
  int top[2] = {-1, -1}, bottom[2] = {-1, -1};
  int topRow[2] = {0, 0}, bottomRow[2] = {0, 0};
  for (int i = first; i < last; ++i) {
    const int kind = focused && isSelected(view, i) ? 1 : 0;
    const int row = pixels[i].y();
    if (top[kind] < 0 || row < topRow[kind]) {
      top[kind] = i;
      topRow[kind] = row;
    }
    if (bottom[kind] < 0 || row > bottomRow[kind]) {
      bottom[kind] = i;
      bottomRow[kind] = row;
    }
  }
  for (const int i : {top[0], bottom[0], top[1], bottom[1]})
    if (i >= 0)
      chosen.push_back(i);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

// Markers in node order; in a crowded column only those that can be told
// apart.
void drawNodes(const Plot& plot, const EditView& view, QPainter& p, const Curve& crv,
               const NodePixels& pixels, int first, int last) {
  const bool focused = plot.hasFocus();
  const auto draw = [&](int j) {
    drawMarker(p, markerOf(pixels[j], plot.plotRect, view, crv, j, focused));
  };
  int i = first;
  while (i < last) {
    const int column = pixels[i].x();
    int end = i + 1;
    while (end < last && pixels[end].x() == column)
      ++end;
    if (end - i < CrowdedColumn) {
      for (int j = i; j < end; ++j)
        draw(j);
    } else {
      for (const int j : tellableNodes(pixels, view, i, end, focused))
        draw(j);
    }
    i = end;
  }
}

// The vertical lines of consecutive segments that start and end in one pixel
// column, drawn as the one span they cover together.
class ColumnSpan {
public:
  explicit ColumnSpan(QPainter& p, const QColor& pen) : m_p(p), m_pen(pen) {}
  // Adds the line between (X, Y1) and (X, Y2); a line in another column
  // first draws the span so far.
  void add(int x, int y1, int y2) {
    if (m_open && x != m_x)
      flush();
    m_x = x;
    m_open = true;
    if (y1 == y2)
      return;
    // A thin vertical line covers its upper end down to, not including, its
    // lower end, whichever way it is drawn.
    const int lo = std::min(y1, y2);
    const int hi = std::max(y1, y2) - 1;
    m_lo = m_covered ? std::min(m_lo, lo) : lo;
    m_hi = m_covered ? std::max(m_hi, hi) : hi;
    m_covered = true;
  }
  void flush() {
    if (m_covered)
      fillBox(m_p, m_x, m_lo, m_x + 1, m_hi + 1, m_pen);
    m_open = false;
    m_covered = false;
  }

private:
  QPainter& m_p;
  QColor m_pen;
  bool m_open = false;
  bool m_covered = false; // consecutive lines in one column cover one run of rows
  int m_x = 0;
  int m_lo = 0;
  int m_hi = 0;
};

// Segments First..Last-1 of those whose nodes Pixels holds. A segment within
// one pixel column is a vertical line; those of a column are merged.
void drawSegments(const Plot& plot, Curve& crv, const NodePixels& pixels, int first, int last,
                  QPainter& p) {
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  ColumnSpan span(p, readableCurveColor(plot.areaColors(), colorToQColor(crv.color)));
  for (int i = first; i < last; ++i) {
    const QPoint a = pixels[i], b = pixels[i + 1];
    if (a.x() == b.x()) {
      span.add(l + a.x(), t + a.y(), t + b.y());
      continue;
    }
    span.flush();
    drawSegment(plot, crv, i, p);
  }
  span.flush();
}

void drawActiveHandles(const Plot& plot, const EditView& view, QPainter& p, const Curve& crv) {
  const int q = view.activeNode;
  drawHandle(plot, view, p, crv, q + 1, -1, false, HandleColorsA);
  drawHandle(plot, view, p, crv, q - 1, -1, false, HandleColorsA);
  drawHandle(plot, view, p, crv, q + 1, +1, false, HandleColorsB);
  drawHandle(plot, view, p, crv, q - 1, +1, false, HandleColorsB);
  if (view.activeSide == 0 || view.activeSide == -1)
    drawHandle(plot, view, p, crv, q, +1, false, HandleColorsC);
  if (view.activeSide == 0 || view.activeSide == +1)
    drawHandle(plot, view, p, crv, q, -1, false, HandleColorsD);
  if (view.activeSide != 0)
    drawHandle(plot, view, p, crv, q, view.activeSide, true, HandleColorsE);
}

// The band's outline in client pixels, normalised.
QRect bandOutline(const Plot& plot, const EditView& view) {
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  int x1 = l + view.mouseX, y1 = t + view.mouseY;
  int x2 = l + m.x(view.bandTime), y2 = t + m.y(view.bandValue);
  if (x1 > x2)
    std::swap(x1, x2);
  if (y1 > y2)
    std::swap(y1, y2);
  return QRect(QPoint(x1, y1), QPoint(x2, y2));
}

void drawRubberBand(const Plot& plot, const EditView& view, QPainter& p, const Curve& crv) {
  if (!bandShown(plot, view))
    return;
  const QRect outline = bandOutline(plot, view);
  xorDottedFrame(p, outline.left(), outline.top(), outline.right(), outline.bottom());
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  std::vector<QPoint> inside;
  for (const int i : nodesInBand(plot, crv, view)) {
    const CurveNode& n = crv.nodes(i);
    inside.emplace_back(l + m.x(n.x), t + m.y(n.y));
  }
  // The squares look alike: of a crowded column only the highest and the
  // lowest can be told apart.
  const auto draw = [&p](QPoint at) { square(p, at.x(), at.y(), 3, SelectedPen, SelectedBrush); };
  std::size_t i = 0;
  while (i < inside.size()) {
    std::size_t end = i + 1;
    while (end < inside.size() && inside[end].x() == inside[i].x())
      ++end;
    if (end - i < CrowdedColumn) {
      for (std::size_t j = i; j < end; ++j)
        draw(inside[j]);
    } else {
      const auto [top, bottom] =
          std::minmax_element(inside.begin() + i, inside.begin() + end,
                              [](QPoint a, QPoint b) { return a.y() < b.y(); });
      draw(*top);
      draw(*bottom);
    }
    i = end;
  }
}

} // namespace

void drawCurves(const Plot& plot, const EditView& view, QPainter& canvas, const QRect& clip) {
  const Sampling s = continuousSampling(plot);
  drawBackCurves(plot, canvas, s);
  Curve* crv = plot.curve;
  if (!crv || crv->count() == 0)
    return;

  // Only the nodes within the clip rectangle widened by 4 pixels.
  const Axis& time = plot.timeAxis();
  const int l = plot.plotRect.left;
  const int count = crv->count();
  const int clipLeft = clip.left(), clipRight = clip.left() + clip.width();
  const int first = std::clamp(crv->indexAfter(time.xToValue(clipLeft - l - 4)), 0, count - 1);
  const int last = std::clamp(crv->indexAfter(time.xToValue(clipRight - l + 4)), 0, count);

  // The segments drawn run from the one ending at First to the one starting
  // at Last - 1.
  const int from = std::max(first - 1, 0);
  const int to = std::min(last + 1, count);
  const NodePixels pixels({time, plot.valueAxis()}, *crv, from, to);
  drawNodes(plot, view, canvas, *crv, pixels, first, last);
  drawActiveHandles(plot, view, canvas, *crv);

  drawSegments(plot, *crv, pixels, from, std::min(last, count - 1), canvas);

  const AreaColors colors = plot.areaColors();
  sampledLine(plot, canvas, *crv, s, crv->nodes(count - 1).x,
              mixColor(readableCurveColor(colors, colorToQColor(crv->color)), colors.fade, 0.4));

  if (view.rubberBand)
    drawRubberBand(plot, view, canvas, *crv);
}

bool bandShown(const Plot& plot, const EditView& view) {
  if (!view.rubberBand)
    return false;
  const QRect outline = bandOutline(plot, view);
  return outline.right() - outline.left() > 2 || outline.bottom() - outline.top() > 2;
}

std::vector<int> nodesInBand(const Plot& plot, const Curve& crv, const EditView& view) {
  // The band in data units, from the last pointer position the editing saw.
  double t1 = plot.timeAxis().xToValue(view.mouseX - 1);
  double w1 = plot.valueAxis().yToValue(view.mouseY - 1);
  double t2 = view.bandTime, w2 = view.bandValue;
  if (t1 > t2)
    std::swap(t1, t2);
  if (w1 > w2)
    std::swap(w1, w2);
  const int count = crv.count();
  const int from = std::clamp(crv.indexAfter(t1), 0, count);
  const int to = std::clamp(crv.indexAfter(t2), 0, count);
  std::vector<int> inside;
  for (int i = from; i < to; ++i) {
    const CurveNode& n = crv.nodes(i);
    if (w1 <= n.y && n.y <= w2 && t1 <= n.x && n.x <= t2)
      inside.push_back(i);
  }
  return inside;
}

namespace {

// How a segment is traced: N + 1 samples at equal times from node A to node
// B, markers at the inner samples, and the pixel reach G of the hit test.
struct SegmentTrace {
  CurveNode a;
  CurveNode b;
  int n = 1;
  bool markers = false;
  int g = 0;
  double timeAt(int j) const { return a.x + (b.x - a.x) * j / n; }
};

// Sample count: one per snap step when those are more than 2 pixels apart,
// else one per 1, 2, 3 or 4 pixels as the segment gets wider. Selects the
// segment on Reader.
SegmentTrace traceOf(const Mapping& m, const Curve& crv, int index, int tol, CurveReader& reader) {
  SegmentTrace s;
  s.a = crv.nodes(index);
  s.b = crv.nodes(index + 1);
  const int w = m.x(s.b.x) - m.x(s.a.x);
  const double steps = roundHalfEven((s.b.x - s.a.x) / Plot::SnapStep);
  int n;
  if (2 * steps < w) {
    n = static_cast<int>(steps);
    s.markers = 6 * steps < w;
  } else if (w > 128) {
    n = w / 4;
  } else if (w > 64) {
    n = w / 3;
  } else if (w > 32) {
    n = w / 2;
  } else {
    n = w;
  }
  s.g = n > 0 ? tol * w / n + 1 : tol;
  reader.selectSegment(crv.allNodes(), index);
  s.n = n == 0 ? 1 : n;
  return s;
}

bool isSegment(const Curve& crv, int index) {
  return index >= 0 && index < crv.count() - 1;
}

} // namespace

void drawSegment(const Plot& plot, Curve& crv, int index, QPainter& canvas) {
  if (!isSegment(crv, index))
    return;
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  CurveReader reader;
  const SegmentTrace s = traceOf(m, crv, index, 0, reader);
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  const QColor pen = readableCurveColor(plot.areaColors(), colorToQColor(crv.color));
  if (s.n < 2) {
    line(canvas, l + m.x(s.a.x), t + m.y(s.a.y), l + m.x(s.b.x), t + m.y(s.b.y), pen);
    return;
  }
  QPolygon points(s.n + 1);
  for (int j = 0; j <= s.n; ++j) {
    const double at = s.timeAt(j);
    points[j] = QPoint(l + m.x(at), t + m.y(reader.valueInSegment(crv.allNodes(), at)));
  }
  canvas.setPen(QPen(pen, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  canvas.drawPolyline(points);
  if (s.markers)
    for (int j = 1; j < s.n; ++j)
      square(canvas, points[j].x(), points[j].y(), 2, pen, Hollow);
}

bool hitSegment(const Plot& plot, Curve& crv, int index, int tol, int px, int py, QPoint& grab) {
  if (!isSegment(crv, index))
    return false;
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  CurveReader reader;
  const SegmentTrace s = traceOf(m, crv, index, tol, reader);
  bool hit = false;
  int qx = 0, qy = 0;
  if (s.n < 2) {
    hit = pointNearSegment(m.x(s.a.x), m.y(s.a.y), m.x(s.b.x), m.y(s.b.y), px, py, tol, qx, qy);
  } else {
    bool first = true;
    QPoint previous, current;
    for (int j = 0; j <= s.n; ++j) {
      const double at = s.timeAt(j);
      previous = current;
      current.setX(m.x(at));
      if (current.x() < px - s.g)
        continue;
      if (current.x() > px + s.g)
        break;
      current.setY(m.y(reader.valueInSegment(crv.allNodes(), at)));
      if (!first) {
        hit = pointNearSegment(previous.x(), previous.y(), current.x(), current.y(), px, py, tol,
                               qx, qy);
        if (hit)
          break;
      }
      first = false;
    }
  }
  if (hit)
    grab = QPoint(m.x(s.a.x) - px, m.y(s.a.y) - py);
  return hit;
}

void drawHandle(const Plot& plot, const EditView& view, QPainter& canvas, const Curve& crv,
                int index, int side, bool bold, const HandleColors& colors) {
  if (index < 0 || index >= crv.count() || side == 0)
    return;
  const Mapping m{plot.timeAxis(), plot.valueAxis()};
  const int l = plot.plotRect.left, t = plot.plotRect.top;
  const bool hovered = index == view.hoverNode && side == view.hoverSide;
  const int passes = bold || hovered ? 2 : 1;
  const CurveNode& n = crv.nodes(index);
  const double x = n.x, y = n.y;
  const double hx = x + (side < 0 ? n.xIn : n.xOut);
  const double hy = y + (side < 0 ? n.yIn : n.yOut);

  // The part of the handle within the time to the neighbouring node shapes
  // the segment; the rest is drawn in the paler second colour.
  double v = 1;
  if (side < 0 && n.xIn != 0 && index > 0)
    v = (crv.nodes(index - 1).x - x) / n.xIn;
  if (side > 0 && n.xOut != 0 && index < crv.count() - 1)
    v = (crv.nodes(index + 1).x - x) / n.xOut;
  if (!(v >= 0))
    v = 0;
  v = std::min(v, 1.0);

  const int nx = l + m.x(x), ny = t + m.y(y);
  const int ex = l + m.x(hx), ey = t + m.y(hy);
  const int cx = l + m.x(x * (1 - v) + hx * v), cy = t + m.y(y * (1 - v) + hy * v);
  for (int k = passes; k >= 1; --k) {
    const int width = 2 * k - 1;
    QColor first = k == 2 ? colors.thick1 : colors.thin1;
    QColor second = k == 2 ? colors.thick2 : colors.thin2;
    QColor end = first;
    if (k == 2 && hovered) {
      if (view.hoverOnLine) {
        first = hotColor(first);
        second = hotColor(second);
      } else {
        end = hotColor(end);
      }
    }
    line(canvas, nx, ny, cx, cy, first, width);
    line(canvas, cx, cy, ex, ey, second, width);
    square(canvas, ex, ey, 2, end, Hollow, width);
  }
}

bool pointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int tol, int& qx, int& qy) {
  // Exact integer products: differences of coordinates up to +-2^31 give
  // products up to 2^64, so 128-bit arithmetic cannot overflow.
  using Wide = __int128;
  const Wide dx = Wide(x2) - x1, dy = Wide(y2) - y1;
  const Wide l = dx * dx + dy * dy;
  if (l == 0)
    return false;
  const Wide along = (Wide(px) - x1) * dx + (Wide(py) - y1) * dy;
  Wide cross = dx * (Wide(y1) - py) - (Wide(x1) - px) * dy;
  if (cross < 0)
    cross = -cross;
  const double dist = static_cast<double>(cross) / std::sqrt(static_cast<double>(l));
  if (dist > tol || along < 0 || along > l)
    return false;
  const double t = static_cast<double>(along) / static_cast<double>(l);
  qx = static_cast<int>(roundHalfEven(static_cast<double>(dx) * t + x1));
  qy = static_cast<int>(roundHalfEven(static_cast<double>(dy) * t + y1));
  return true;
}

} // namespace quellora
