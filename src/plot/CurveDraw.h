// SPDX-License-Identifier: GPL-3.0-or-later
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
class Plot;
struct EditView;

// One handle colour set: thin pass first and second part, thick pass first
// and second part. The first part shapes the segment, the second is the rest
// of a handle longer than the time to its neighbour.
struct HandleColors {
  QColor thin1;
  QColor thin2;
  QColor thick1;
  QColor thick2;
};
extern const HandleColors HandleColorsA; // incoming handles of the neighbours
extern const HandleColors HandleColorsB; // outgoing handles of the neighbours
extern const HandleColors HandleColorsC; // outgoing handle of the active node
extern const HandleColors HandleColorsD; // incoming handle of the active node
extern const HandleColors HandleColorsE; // the handle being edited

// Draws every curve of the plot with the editing state View. Canvas is in
// client coordinates and clipped to Clip (the plot area within the region
// being painted).
void drawCurves(const Plot& plot, const EditView& view, QPainter& canvas, const QRect& clip);

// Draws segment Index (node Index to Index + 1) of Crv.
// Evaluates through a reader of its own.
void drawSegment(const Plot& plot, Curve& crv, int index, QPainter& canvas);
// True when the plot-area point (PX, PY) lies within Tol pixels of segment
// Index as drawn; a hit sets Grab to the pixel of node Index minus the point.
// Evaluates through a reader of its own, like drawSegment.
bool hitSegment(const Plot& plot, Curve& crv, int index, int tol, int px, int py, QPoint& grab);

// Draws the incoming (Side -1) or outgoing (+1) handle of node Index.
void drawHandle(const Plot& plot, const EditView& view, QPainter& canvas, const Curve& crv,
                int index, int side, bool bold, const HandleColors& colors);

// The open rubber band is large enough to be drawn (more than 2 pixels on
// one axis).
bool bandShown(const Plot& plot, const EditView& view);
// Indices of the nodes of Crv inside the rubber band of View, in order.
std::vector<int> nodesInBand(const Plot& plot, const Curve& crv, const EditView& view);

// True when (PX, PY) is at most Tol from the line through the two ends and its
// projection falls between them (ends included); Q is then the projection
// rounded to whole pixels. Exact for coordinates up to +-32768.
bool pointNearSegment(int x1, int y1, int x2, int y2, int px, int py, int tol, int& qx, int& qy);

} // namespace quellora
