#include "plot/dpCurveDraw.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "curve/Curve.h"
#include "plot/dpPaintTools.h"
#include "plot/dpPlot.h"

namespace quellora {

using namespace dpPaint;

const TdHandleColors HandleColorsA = {QColor(128, 160, 255), QColor(192, 208, 255),
                                      QColor(64, 96, 192), QColor(160, 176, 224)};
const TdHandleColors HandleColorsB = {QColor(255, 128, 128), QColor(255, 192, 192),
                                      QColor(192, 64, 64), QColor(224, 160, 160)};
const TdHandleColors HandleColorsC = {QColor(255, 0, 0), QColor(255, 160, 160), QColor(160, 0, 0),
                                      QColor(224, 160, 160)};
const TdHandleColors HandleColorsD = {QColor(0, 128, 255), QColor(160, 176, 255),
                                      QColor(0, 64, 192), QColor(160, 176, 224)};
const TdHandleColors HandleColorsE = {QColor(0, 255, 0), QColor(160, 255, 160), QColor(0, 128, 0),
                                      QColor(160, 224, 160)};

namespace {

const QColor SelectedPen(0, 0, 255), SelectedBrush(0, 128, 255);
const QColor ActivePen(0, 128, 0), ActiveBrush(0, 255, 0);
const QColor NodePen(64, 128, 64), NodeBrush(128, 192, 128);
const QColor Hollow; // an invalid colour: outline only

// Pixel positions of data points in the plot area.
struct TdMapping {
  const TdAxis& Time;
  const TdAxis& Value;
  int X(double T) const { return Time.ValueToX(T); }
  int Y(double V) const { return Value.ValueToY(V); }
};

// Time sampling of the continuous curves: one sample per pixel, or per snap
// step when that is longer; markers when a step spans more than 5 pixels.
struct TdSampling {
  double T0 = 0;
  double Step = 0;
  int Count = 0;
  bool Markers = false;
};

TdSampling ContinuousSampling(const TdPlot& Plot) {
  const TdAxis& Time = Plot.TimeAxis();
  const double PerPixel = 1 / Time.Scale();
  TdSampling S;
  if (PerPixel >= TdPlot::SnapStep) {
    S.Step = PerPixel;
  } else {
    S.Step = TdPlot::SnapStep;
    S.Markers = PerPixel < TdPlot::SnapStep / 5;
  }
  S.T0 = Plot.SnapTime(Time.XToValue(0)) - S.Step;
  const double T1 = Plot.SnapTime(Time.XToValue(Plot.PlotWidth)) + S.Step;
  // Samples are taken as T0 + j * Step (so that they stay on multiples of the
  // snap step) while below T1; the count is bounded because far from zero a
  // step may vanish in the rounding of the time.
  const double Span = (T1 - S.T0) / S.Step;
  const double Limit = 4.0 * (std::max(Plot.PlotWidth, 0) + 4);
  S.Count = Span > 0 ? static_cast<int>(std::min(std::ceil(Span), Limit)) : 0;
  while (S.Count > 0 && !(S.T0 + (S.Count - 1) * S.Step < T1))
    --S.Count;
  return S;
}

// The curve sampled from time Start on, in Pen; pass Start = -inf for all.
void SampledLine(const TdPlot& Plot, QPainter& P, Curve& Crv, const TdSampling& S, double Start,
                 const QColor& Pen) {
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  for (int j = 0; j < S.Count; ++j) {
    const double A = S.T0 + j * S.Step;
    const double B = A + S.Step;
    if (!(A + 1e-8 >= Start))
      continue;
    const int X1 = M.X(A), X2 = M.X(B);
    const int Y1 = M.Y(Crv.valueAt(0, A));
    const int Y2 = M.Y(Crv.valueInSegment(0, B));
    Line(P, L + X1, T + Y1, L + X2, T + Y2, Pen);
    if (S.Markers)
      Square(P, L + X2, T + Y2, 2, Pen, Hollow);
  }
}

void DrawBackCurves(const TdPlot& Plot, QPainter& P, const TdSampling& S) {
  for (Curve* Back : Plot.BackCurves) {
    if (!Back || Back == Plot.curve || Back->count() == 0)
      continue;
    Back->resetCursor(0);
    const TdAreaColors Colors = Plot.AreaColors();
    SampledLine(Plot, P, *Back, S, Back->nodes(0).x,
                MixColor(ReadableCurveColor(Colors, ColorToQColor(Back->color)), Colors.Fade, 0.5));
  }
}

// Plot-area pixels of the nodes From..To-1 of a curve, each mapped once.
class TdNodePixels {
public:
  TdNodePixels(const TdMapping& M, const Curve& Crv, int From, int To) : FFrom(From) {
    FPixels.reserve(static_cast<std::size_t>(std::max(To - From, 0)));
    for (int i = From; i < To; ++i) {
      const CurveNode& N = Crv.nodes(i);
      FPixels.emplace_back(M.X(N.x), M.Y(N.y));
    }
  }
  QPoint operator[](int i) const { return FPixels[static_cast<std::size_t>(i - FFrom)]; }

private:
  int FFrom;
  std::vector<QPoint> FPixels;
};

// Nodes that cannot be told apart: this many or more in one pixel column.
constexpr int CrowdedColumn = 4;

// A node's marker: its centre in client pixels, size, colours and shape.
struct TdMarker {
  int X = 0;
  int Y = 0;
  int K = 2;
  QColor Pen;
  QColor Brush;
  bool Round = false;
};

// The marker of node i, whose plot-area pixel is At.
TdMarker MarkerOf(QPoint At, const TdPlotRect& R, const TdEditView& View, const Curve& Crv, int i,
                  bool Focused) {
  const CurveNode& N = Crv.nodes(i);
  TdMarker Mk;
  Mk.X = R.Left + At.x();
  Mk.Y = R.Top + At.y();
  const long long Distance = std::llabs(static_cast<long long>(View.ActiveNode) - i);
  int K = static_cast<int>(std::max(4 - Distance, -1LL));
  if (N.selected && Focused) {
    Mk.Pen = SelectedPen;
    Mk.Brush = SelectedBrush;
    K = std::max(K, 4);
  } else {
    K = std::max(K, 2);
    Mk.Pen = K == 4 ? ActivePen : NodePen;
    Mk.Brush = K == 4 ? ActiveBrush : NodeBrush;
  }
  if (i == View.HoverNode && View.HoverSide == 0) {
    Mk.Pen = HotColor(Mk.Pen);
    if (K < 4)
      ++K;
  }
  Mk.K = K;
  Mk.Round = N.smooth && K > 2;
  return Mk;
}

void DrawMarker(QPainter& P, const TdMarker& Mk) {
  if (Mk.Round)
    Ellipse(P, Mk.X - Mk.K + 1, Mk.Y - Mk.K + 1, Mk.X + Mk.K, Mk.Y + Mk.K, Mk.Pen, Mk.Brush);
  else
    Square(P, Mk.X, Mk.Y, Mk.K, Mk.Pen, Mk.Brush);
}

// The nodes First..Last-1, all in one crowded pixel column, whose markers are
// drawn: those that stand out (the active node, its neighbours and the hovered
// node), and of the selected and of the other nodes the highest and the
// lowest. Ascending.
std::vector<int> TellableNodes(const TdNodePixels& Pixels, const TdEditView& View, const Curve& Crv,
                               int First, int Last, bool Focused) {
  std::vector<int> Chosen;
  for (const int i : {View.ActiveNode - 1, View.ActiveNode, View.ActiveNode + 1})
    if (i >= First && i < Last)
      Chosen.push_back(i);
  if (View.HoverNode >= First && View.HoverNode < Last && View.HoverSide == 0)
    Chosen.push_back(View.HoverNode);
  int Top[2] = {-1, -1}, Bottom[2] = {-1, -1};
  int TopRow[2] = {0, 0}, BottomRow[2] = {0, 0};
  for (int i = First; i < Last; ++i) {
    const int Kind = Crv.nodes(i).selected && Focused ? 1 : 0;
    const int Row = Pixels[i].y();
    if (Top[Kind] < 0 || Row < TopRow[Kind]) {
      Top[Kind] = i;
      TopRow[Kind] = Row;
    }
    if (Bottom[Kind] < 0 || Row > BottomRow[Kind]) {
      Bottom[Kind] = i;
      BottomRow[Kind] = Row;
    }
  }
  for (const int i : {Top[0], Bottom[0], Top[1], Bottom[1]})
    if (i >= 0)
      Chosen.push_back(i);
  std::sort(Chosen.begin(), Chosen.end());
  Chosen.erase(std::unique(Chosen.begin(), Chosen.end()), Chosen.end());
  return Chosen;
}

// Markers in node order; in a crowded column only those that can be told
// apart.
void DrawNodes(const TdPlot& Plot, const TdEditView& View, QPainter& P, const Curve& Crv,
               const TdNodePixels& Pixels, int First, int Last) {
  const bool Focused = Plot.hasFocus();
  const auto Draw = [&](int j) {
    DrawMarker(P, MarkerOf(Pixels[j], Plot.PlotRect, View, Crv, j, Focused));
  };
  int i = First;
  while (i < Last) {
    const int Column = Pixels[i].x();
    int End = i + 1;
    while (End < Last && Pixels[End].x() == Column)
      ++End;
    if (End - i < CrowdedColumn) {
      for (int j = i; j < End; ++j)
        Draw(j);
    } else {
      for (const int j : TellableNodes(Pixels, View, Crv, i, End, Focused))
        Draw(j);
    }
    i = End;
  }
}

// The vertical lines of consecutive segments that start and end in one pixel
// column, drawn as the one span they cover together.
class TdColumnSpan {
public:
  explicit TdColumnSpan(QPainter& P, const QColor& Pen) : FP(P), FPen(Pen) {}
  // Adds the line between (X, Y1) and (X, Y2); a line in another column
  // first draws the span so far.
  void Add(int X, int Y1, int Y2) {
    if (FOpen && X != FX)
      Flush();
    FX = X;
    FOpen = true;
    if (Y1 == Y2)
      return;
    // A thin vertical line covers its upper end down to, not including, its
    // lower end, whichever way it is drawn.
    const int Lo = std::min(Y1, Y2);
    const int Hi = std::max(Y1, Y2) - 1;
    FLo = FCovered ? std::min(FLo, Lo) : Lo;
    FHi = FCovered ? std::max(FHi, Hi) : Hi;
    FCovered = true;
  }
  void Flush() {
    if (FCovered)
      FillBox(FP, FX, FLo, FX + 1, FHi + 1, FPen);
    FOpen = false;
    FCovered = false;
  }

private:
  QPainter& FP;
  QColor FPen;
  bool FOpen = false;
  bool FCovered = false; // consecutive lines in one column cover one run of rows
  int FX = 0;
  int FLo = 0;
  int FHi = 0;
};

// Segments First..Last-1 of those whose nodes Pixels holds. A segment within
// one pixel column is a vertical line; those of a column are merged.
void DrawSegments(const TdPlot& Plot, Curve& Crv, const TdNodePixels& Pixels, int First, int Last,
                  QPainter& P) {
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  TdColumnSpan Span(P, ReadableCurveColor(Plot.AreaColors(), ColorToQColor(Crv.color)));
  for (int i = First; i < Last; ++i) {
    const QPoint A = Pixels[i], B = Pixels[i + 1];
    if (A.x() == B.x()) {
      Span.Add(L + A.x(), T + A.y(), T + B.y());
      continue;
    }
    Span.Flush();
    DrawSegment(Plot, Crv, i, P);
  }
  Span.Flush();
}

void DrawActiveHandles(const TdPlot& Plot, const TdEditView& View, QPainter& P, const Curve& Crv) {
  const int Q = View.ActiveNode;
  DrawHandle(Plot, View, P, Crv, Q + 1, -1, false, HandleColorsA);
  DrawHandle(Plot, View, P, Crv, Q - 1, -1, false, HandleColorsA);
  DrawHandle(Plot, View, P, Crv, Q + 1, +1, false, HandleColorsB);
  DrawHandle(Plot, View, P, Crv, Q - 1, +1, false, HandleColorsB);
  if (View.ActiveSide == 0 || View.ActiveSide == -1)
    DrawHandle(Plot, View, P, Crv, Q, +1, false, HandleColorsC);
  if (View.ActiveSide == 0 || View.ActiveSide == +1)
    DrawHandle(Plot, View, P, Crv, Q, -1, false, HandleColorsD);
  if (View.ActiveSide != 0)
    DrawHandle(Plot, View, P, Crv, Q, View.ActiveSide, true, HandleColorsE);
}

// The band's outline in client pixels, normalised.
QRect BandOutline(const TdPlot& Plot, const TdEditView& View) {
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  int X1 = L + View.MouseX, Y1 = T + View.MouseY;
  int X2 = L + M.X(View.BandTime), Y2 = T + M.Y(View.BandValue);
  if (X1 > X2)
    std::swap(X1, X2);
  if (Y1 > Y2)
    std::swap(Y1, Y2);
  return QRect(QPoint(X1, Y1), QPoint(X2, Y2));
}

void DrawRubberBand(const TdPlot& Plot, const TdEditView& View, QPainter& P, const Curve& Crv) {
  if (!BandShown(Plot, View))
    return;
  const QRect Outline = BandOutline(Plot, View);
  XorDottedFrame(P, Outline.left(), Outline.top(), Outline.right(), Outline.bottom());
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  std::vector<QPoint> Inside;
  for (const int i : NodesInBand(Plot, Crv, View)) {
    const CurveNode& N = Crv.nodes(i);
    Inside.emplace_back(L + M.X(N.x), T + M.Y(N.y));
  }
  // The squares look alike: of a crowded column only the highest and the
  // lowest can be told apart.
  const auto Draw = [&P](QPoint At) { Square(P, At.x(), At.y(), 3, SelectedPen, SelectedBrush); };
  std::size_t i = 0;
  while (i < Inside.size()) {
    std::size_t End = i + 1;
    while (End < Inside.size() && Inside[End].x() == Inside[i].x())
      ++End;
    if (End - i < CrowdedColumn) {
      for (std::size_t j = i; j < End; ++j)
        Draw(Inside[j]);
    } else {
      const auto [Top, Bottom] =
          std::minmax_element(Inside.begin() + i, Inside.begin() + End,
                              [](QPoint A, QPoint B) { return A.y() < B.y(); });
      Draw(*Top);
      Draw(*Bottom);
    }
    i = End;
  }
}

} // namespace

void DrawCurves(const TdPlot& Plot, const TdEditView& View, QPainter& Canvas, const QRect& Clip) {
  const TdSampling S = ContinuousSampling(Plot);
  DrawBackCurves(Plot, Canvas, S);
  Curve* Crv = Plot.curve;
  if (!Crv || Crv->count() == 0)
    return;

  // Only the nodes within the clip rectangle widened by 4 pixels.
  const TdAxis& Time = Plot.TimeAxis();
  const int L = Plot.PlotRect.Left;
  const int Count = Crv->count();
  const int ClipLeft = Clip.left(), ClipRight = Clip.left() + Clip.width();
  const int First = std::clamp(Crv->indexAfter(Time.XToValue(ClipLeft - L - 4)), 0, Count - 1);
  const int Last = std::clamp(Crv->indexAfter(Time.XToValue(ClipRight - L + 4)), 0, Count);

  // The segments drawn run from the one ending at First to the one starting
  // at Last - 1.
  const int From = std::max(First - 1, 0);
  const int To = std::min(Last + 1, Count);
  const TdNodePixels Pixels({Time, Plot.ValueAxis()}, *Crv, From, To);
  DrawNodes(Plot, View, Canvas, *Crv, Pixels, First, Last);
  DrawActiveHandles(Plot, View, Canvas, *Crv);

  Crv->resetCursor(0);
  DrawSegments(Plot, *Crv, Pixels, From, std::min(Last, Count - 1), Canvas);

  Crv->resetCursor(0);
  const TdAreaColors Colors = Plot.AreaColors();
  SampledLine(Plot, Canvas, *Crv, S, Crv->nodes(Count - 1).x,
              MixColor(ReadableCurveColor(Colors, ColorToQColor(Crv->color)), Colors.Fade, 0.4));

  if (View.RubberBand)
    DrawRubberBand(Plot, View, Canvas, *Crv);
}

bool BandShown(const TdPlot& Plot, const TdEditView& View) {
  if (!View.RubberBand)
    return false;
  const QRect Outline = BandOutline(Plot, View);
  return Outline.right() - Outline.left() > 2 || Outline.bottom() - Outline.top() > 2;
}

std::vector<int> NodesInBand(const TdPlot& Plot, const Curve& Crv, const TdEditView& View) {
  // The band in data units, from the last pointer position the editing saw.
  double T1 = Plot.TimeAxis().XToValue(View.MouseX - 1);
  double W1 = Plot.ValueAxis().YToValue(View.MouseY - 1);
  double T2 = View.BandTime, W2 = View.BandValue;
  if (T1 > T2)
    std::swap(T1, T2);
  if (W1 > W2)
    std::swap(W1, W2);
  const int Count = Crv.count();
  const int From = std::clamp(Crv.indexAfter(T1), 0, Count);
  const int To = std::clamp(Crv.indexAfter(T2), 0, Count);
  std::vector<int> Inside;
  for (int i = From; i < To; ++i) {
    const CurveNode& N = Crv.nodes(i);
    if (W1 <= N.y && N.y <= W2 && T1 <= N.x && N.x <= T2)
      Inside.push_back(i);
  }
  return Inside;
}

namespace {

// How a segment is traced: N + 1 samples at equal times from node A to node
// B, markers at the inner samples, and the pixel reach G of the hit test.
struct TdSegmentTrace {
  CurveNode A;
  CurveNode B;
  int N = 1;
  bool Markers = false;
  int G = 0;
  double TimeAt(int j) const { return A.x + (B.x - A.x) * j / N; }
};

// Sample count: one per snap step when those are more than 2 pixels apart,
// else one per 1, 2, 3 or 4 pixels as the segment gets wider. Selects the
// segment on cursor 0.
TdSegmentTrace TraceOf(const TdMapping& M, Curve& Crv, int Index, int Tol) {
  TdSegmentTrace S;
  S.A = Crv.nodes(Index);
  S.B = Crv.nodes(Index + 1);
  const int W = M.X(S.B.x) - M.X(S.A.x);
  const double Steps = roundHalfEven((S.B.x - S.A.x) / TdPlot::SnapStep);
  int N;
  if (2 * Steps < W) {
    N = static_cast<int>(Steps);
    S.Markers = 6 * Steps < W;
  } else if (W > 128) {
    N = W / 4;
  } else if (W > 64) {
    N = W / 3;
  } else if (W > 32) {
    N = W / 2;
  } else {
    N = W;
  }
  S.G = N > 0 ? Tol * W / N + 1 : Tol;
  Crv.selectSegment(0, Index);
  S.N = N == 0 ? 1 : N;
  return S;
}

bool IsSegment(const Curve& Crv, int Index) {
  return Index >= 0 && Index < Crv.count() - 1;
}

} // namespace

void DrawSegment(const TdPlot& Plot, Curve& Crv, int Index, QPainter& Canvas) {
  if (!IsSegment(Crv, Index))
    return;
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const TdSegmentTrace S = TraceOf(M, Crv, Index, 0);
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  const QColor Pen = ReadableCurveColor(Plot.AreaColors(), ColorToQColor(Crv.color));
  if (S.N < 2) {
    Line(Canvas, L + M.X(S.A.x), T + M.Y(S.A.y), L + M.X(S.B.x), T + M.Y(S.B.y), Pen);
    return;
  }
  QPolygon Points(S.N + 1);
  for (int j = 0; j <= S.N; ++j) {
    const double At = S.TimeAt(j);
    Points[j] = QPoint(L + M.X(At), T + M.Y(Crv.valueInSegment(0, At)));
  }
  Canvas.setPen(QPen(Pen, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  Canvas.drawPolyline(Points);
  if (S.Markers)
    for (int j = 1; j < S.N; ++j)
      Square(Canvas, Points[j].x(), Points[j].y(), 2, Pen, Hollow);
}

bool HitSegment(const TdPlot& Plot, Curve& Crv, int Index, int Tol, int PX, int PY, QPoint& Grab) {
  if (!IsSegment(Crv, Index))
    return false;
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const TdSegmentTrace S = TraceOf(M, Crv, Index, Tol);
  bool Hit = false;
  int QX = 0, QY = 0;
  if (S.N < 2) {
    Hit = PointNearSegment(M.X(S.A.x), M.Y(S.A.y), M.X(S.B.x), M.Y(S.B.y), PX, PY, Tol, QX, QY);
  } else {
    bool First = true;
    QPoint Previous, Current;
    for (int j = 0; j <= S.N; ++j) {
      const double At = S.TimeAt(j);
      Previous = Current;
      Current.setX(M.X(At));
      if (Current.x() < PX - S.G)
        continue;
      if (Current.x() > PX + S.G)
        break;
      Current.setY(M.Y(Crv.valueInSegment(0, At)));
      if (!First) {
        Hit = PointNearSegment(Previous.x(), Previous.y(), Current.x(), Current.y(), PX, PY, Tol,
                               QX, QY);
        if (Hit)
          break;
      }
      First = false;
    }
  }
  if (Hit)
    Grab = QPoint(M.X(S.A.x) - PX, M.Y(S.A.y) - PY);
  return Hit;
}

void DrawHandle(const TdPlot& Plot, const TdEditView& View, QPainter& Canvas, const Curve& Crv,
                int Index, int Side, bool Bold, const TdHandleColors& Colors) {
  if (Index < 0 || Index >= Crv.count() || Side == 0)
    return;
  const TdMapping M{Plot.TimeAxis(), Plot.ValueAxis()};
  const int L = Plot.PlotRect.Left, T = Plot.PlotRect.Top;
  const bool Hovered = Index == View.HoverNode && Side == View.HoverSide;
  const int Passes = Bold || Hovered ? 2 : 1;
  const CurveNode& N = Crv.nodes(Index);
  const double X = N.x, Y = N.y;
  const double HX = X + (Side < 0 ? N.xIn : N.xOut);
  const double HY = Y + (Side < 0 ? N.yIn : N.yOut);

  // The part of the handle within the time to the neighbouring node shapes
  // the segment; the rest is drawn in the paler second colour.
  double V = 1;
  if (Side < 0 && N.xIn != 0 && Index > 0)
    V = (Crv.nodes(Index - 1).x - X) / N.xIn;
  if (Side > 0 && N.xOut != 0 && Index < Crv.count() - 1)
    V = (Crv.nodes(Index + 1).x - X) / N.xOut;
  if (!(V >= 0))
    V = 0;
  V = std::min(V, 1.0);

  const int NX = L + M.X(X), NY = T + M.Y(Y);
  const int EX = L + M.X(HX), EY = T + M.Y(HY);
  const int CX = L + M.X(X * (1 - V) + HX * V), CY = T + M.Y(Y * (1 - V) + HY * V);
  for (int K = Passes; K >= 1; --K) {
    const int Width = 2 * K - 1;
    QColor First = K == 2 ? Colors.Thick1 : Colors.Thin1;
    QColor Second = K == 2 ? Colors.Thick2 : Colors.Thin2;
    QColor End = First;
    if (K == 2 && Hovered) {
      if (View.HoverOnLine) {
        First = HotColor(First);
        Second = HotColor(Second);
      } else {
        End = HotColor(End);
      }
    }
    Line(Canvas, NX, NY, CX, CY, First, Width);
    Line(Canvas, CX, CY, EX, EY, Second, Width);
    Square(Canvas, EX, EY, 2, End, Hollow, Width);
  }
}

bool PointNearSegment(int X1, int Y1, int X2, int Y2, int PX, int PY, int Tol, int& QX, int& QY) {
  // Exact integer products: differences of coordinates up to +-2^31 give
  // products up to 2^64, so 128-bit arithmetic cannot overflow.
  using Wide = __int128;
  const Wide DX = Wide(X2) - X1, DY = Wide(Y2) - Y1;
  const Wide L = DX * DX + DY * DY;
  if (L == 0)
    return false;
  const Wide Along = (Wide(PX) - X1) * DX + (Wide(PY) - Y1) * DY;
  Wide Cross = DX * (Wide(Y1) - PY) - (Wide(X1) - PX) * DY;
  if (Cross < 0)
    Cross = -Cross;
  const double Dist = static_cast<double>(Cross) / std::sqrt(static_cast<double>(L));
  if (Dist > Tol || Along < 0 || Along > L)
    return false;
  const double T = static_cast<double>(Along) / static_cast<double>(L);
  QX = static_cast<int>(roundHalfEven(static_cast<double>(DX) * T + X1));
  QY = static_cast<int>(roundHalfEven(static_cast<double>(DY) * T + Y1));
  return true;
}

} // namespace quellora
