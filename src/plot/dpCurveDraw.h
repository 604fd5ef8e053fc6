#pragma once
// Drawing of a plot's curves: pale background curves, the nodes, handles and
// segments of the edited curve, its pale continuation past the last node and
// the rubber band. The drawing only reads the plot, its curves' nodes and the
// editing's view; a segment's hit test follows the drawn polyline.

#include <QColor>
#include <QPoint>
#include <QRect>

#include <vector>

class QPainter;

namespace quellora {

class Curve;
class TdPlot;
struct TdEditView;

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

// Draws every curve of the plot with the editing state View. Canvas is in
// client coordinates and clipped to Clip (the plot area within the region
// being painted).
void DrawCurves(const TdPlot& Plot, const TdEditView& View, QPainter& Canvas, const QRect& Clip);

// Draws segment Index (node Index to Index + 1) of Crv.
// Evaluates through cursor 0; callers reset it before a series of calls.
void DrawSegment(const TdPlot& Plot, Curve& Crv, int Index, QPainter& Canvas);
// True when the plot-area point (PX, PY) lies within Tol pixels of segment
// Index as drawn; a hit sets Grab to the pixel of node Index minus the point.
// Evaluates through cursor 0 like DrawSegment.
bool HitSegment(const TdPlot& Plot, Curve& Crv, int Index, int Tol, int PX, int PY, QPoint& Grab);

// Draws the incoming (Side -1) or outgoing (+1) handle of node Index.
void DrawHandle(const TdPlot& Plot, const TdEditView& View, QPainter& Canvas, const Curve& Crv,
                int Index, int Side, bool Bold, const TdHandleColors& Colors);

// The open rubber band is large enough to be drawn (more than 2 pixels on
// one axis).
bool BandShown(const TdPlot& Plot, const TdEditView& View);
// Indices of the nodes of Crv inside the rubber band of View, in order.
std::vector<int> NodesInBand(const TdPlot& Plot, const Curve& Crv, const TdEditView& View);

// True when (PX, PY) is at most Tol from the line through the two ends and its
// projection falls between them (ends included); Q is then the projection
// rounded to whole pixels. Exact for coordinates up to +-32768.
bool PointNearSegment(int X1, int Y1, int X2, int Y2, int PX, int PY, int Tol, int& QX, int& QY);

} // namespace quellora
