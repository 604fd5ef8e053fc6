// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// View → Fit: the time axes span the document, from its first to its last
// node over every curve, and each plot's value axis the range of the curves
// it shows, both with a small margin. Every document starts so: at the
// start, after New, Open, an example or a restored copy.
//
// The arithmetic is plain functions of the curves and the axis sizes; the
// ViewFit object applies it to the plots.

#include <QObject>
#include <array>
#include <optional>
#include <vector>

#include "app/PlotStack.h"
#include "doc/RenderFile.h"

class QAction;
class QWidget;

namespace quellora {

class Curve;
class Document;

// The part of a range added on either side of what is fitted.
constexpr double FitMargin = 0.05;
// The time a document of no nodes, or of nodes all at one time, shows from
// that time on (before the margin).
constexpr double DefaultTimeSpan = 10.0;
// The ends of the axes' zoom series (Axis::scaleSteps), pixels per unit:
// a fit zooms no further in or out than the wheel can.
constexpr double LeastFitScale = 1.0 / 256.0;
constexpr double GreatestFitScale = 384.0;

// A closed range of one axis's values, low <= high.
struct AxisRange {
  double low = 0.0;
  double high = 0.0;
};

// Where an axis starts and how many pixels a unit takes.
struct AxisView {
  double pos = 0.0;
  double scale = 1.0;
};

// The least and the greatest value the curves take: their nodes and the
// bulges of their segments between them (before the first node a curve
// holds its first value, after its last it repeats). None when no curve has
// a node.
std::optional<AxisRange> curvesValueRange(const std::vector<Curve*>& curves);

// The time range a fitted time axis shows for the document's node span:
// the span with FitMargin of it on either side; a missing or empty span
// counts as DefaultTimeSpan from its time (from 0 without nodes) on.
AxisRange fittedTimeRange(const std::optional<TimeSpan>& span);

// The value range a fitted value axis shows for the curves' range: widened
// about its middle to leastSpan when narrower, then FitMargin of it on
// either side.
AxisRange fittedValueRange(const AxisRange& values, double leastSpan);

// The view of an axis of size pixels that shows range: its scale kept
// within LeastFitScale..GreatestFitScale (centred on the range when it had
// to be held there).
AxisView axisViewFor(const AxisRange& range, int size);

// The curves plot role shows: the amplitude curve, or the frequency,
// bandwidth or gain curves of every filter.
std::vector<Curve*> curvesOfPlot(Document& document, int role);

// The least span a fitted value axis of plot role shows (a flat curve gets
// that much room): dB, Hz, percent, dB.
double leastValueSpan(int role);

class ViewFit : public QObject {
  Q_OBJECT

public:
  using ValueViews = std::array<AxisView, PlotStack::PlotCount>;
  // Fits the plots to the document. The document and the plots outlive the
  // object; a plot whose curves have no node gets its value axis of
  // emptyViews (the start view).
  ViewFit(Document& document, const PlotStack::Plots& plots, const ValueViews& emptyViews,
          QObject* parent);

  // View "Fit" (key F).
  QAction* fitAction() const { return m_fitAction; }

public slots:
  // Fits every plot's time axis to the document and its value axis to its
  // curves. A fit made before the window is first shown is made again then,
  // for the plots' real widths.
  void fitToDocument();
  // After a layout: time axes that still show the last fit (the user has
  // not zoomed or scrolled since) are fitted again for their new widths.
  void keepFitted();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void fitTimeAxes();
  void fitValueAxis(int role);
  bool timeAxesShowFit() const;

  Document& m_document;
  PlotStack::Plots m_plots;
  ValueViews m_emptyViews;
  QAction* m_fitAction = nullptr;
  bool m_fitWhenShown = false;
  // Each plot's time axis as the last fit left it.
  std::array<AxisView, PlotStack::PlotCount> m_fittedTime{};
};

} // namespace quellora
