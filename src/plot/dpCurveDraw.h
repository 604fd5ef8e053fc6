#pragma once
// Drawing of a plot's curves: pale background curves, the nodes, handles and
// segments of the edited curve, its pale continuation past the last node and
// the rubber band. TraceSegment doubles as the hit test of a segment.

#include <QColor>
#include <QRect>

#include <cstdint>

class QPainter;
class TdCurve;
class TdPlot;

// Mark of a node inside the open rubber band.
constexpr std::int32_t InBandMark = 475;

// One handle colour set: thin pass first and second part, thick pass first
// and second part. The first part shapes the segment, the second is the rest
// of a handle longer than the time to its neighbour.
struct TdHandleColors {
  QColor Thin1;
  QColor Thin2;
  QColor Thick1;
  QColor Thick2;
};
extern const TdHandleColors HandleColorsA; // incoming handles of the neighbours
extern const TdHandleColors HandleColorsB; // outgoing handles of the neighbours
extern const TdHandleColors HandleColorsC; // outgoing handle of the active node
extern const TdHandleColors HandleColorsD; // incoming handle of the active node
extern const TdHandleColors HandleColorsE; // the handle being edited

// Draws every curve of the plot. Canvas is in client coordinates and clipped
// to Clip (the plot area within the region being painted).
void DrawCurves(TdPlot& Plot, QPainter& Canvas, const QRect& Clip);

// Segment Index (node Index to Index + 1) of Crv. Drawing mode (HitTest
// false, Canvas set): draws it and returns false. Hit mode: true when the
// plot-area point (PX, PY) lies within Tol pixels of the drawn polyline; a hit
// sets the plot's GrabDX, GrabDY to the pixel of node Index minus the point.
// Evaluates through cursor 0; callers reset it before a series of calls.
bool TraceSegment(TdPlot& Plot, TdCurve& Crv, int Index, bool HitTest, int Tol, int PX, int PY,
                  QPainter* Canvas = nullptr);

// Draws the incoming (Side -1) or outgoing (+1) handle of node Index.
void DrawHandle(TdPlot& Plot, QPainter& Canvas, TdCurve& Crv, int Index, int Side, bool HoverOnLine,
                bool Bold, const TdHandleColors& Colors);

// True when (PX, PY) is at most Tol from the line through the two ends and its
// projection falls between them (ends included); Q is then the projection
// rounded to whole pixels. Exact for coordinates up to +-32768.
bool PointNearSegment(int X1, int Y1, int X2, int Y2, int PX, int PY, int Tol, int& QX, int& QY);
