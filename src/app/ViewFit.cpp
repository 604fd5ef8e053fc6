// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ViewFit.h"

#include <QAction>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "app/TransportIcons.h"
#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "doc/Document.h"
#include "plot/Axis.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// The least span each value axis shows, in the plots' order, so that a flat
// curve gets some room around it.
constexpr double LeastValueSpans[PlotStack::PlotCount] = {6.0, 100.0, 10.0, 6.0};
// The lowest value a logarithmic fit shows (Hz).
constexpr double LeastLogValue = 10.0;

void include(std::optional<AxisRange>& range, double value) {
  if (!std::isfinite(value))
    return;
  if (!range)
    range = AxisRange{value, value};
  range->low = std::min(range->low, value);
  range->high = std::max(range->high, value);
}

// The segment's value at parameter t of its cubic (relative to its first
// node's value y0).
double segmentValue(const CurveCursor& c, double y0, double t) {
  return y0 + ((c.ya * t + c.yb) * t + c.yc) * t;
}

// The values where the cubic of the selected segment turns inside it.
void includeBulges(std::optional<AxisRange>& range, const CurveCursor& c, double y0) {
  const double a = 3.0 * c.ya, b = 2.0 * c.yb, k = c.yc;
  double roots[2];
  int count = 0;
  if (a == 0.0) {
    if (b != 0.0)
      roots[count++] = -k / b;
  } else {
    const double discriminant = b * b - 4.0 * a * k;
    if (discriminant >= 0.0) {
      const double root = std::sqrt(discriminant);
      roots[count++] = (-b + root) / (2.0 * a);
      roots[count++] = (-b - root) / (2.0 * a);
    }
  }
  for (int i = 0; i < count; ++i)
    if (roots[i] > 0.0 && roots[i] < 1.0)
      include(range, segmentValue(c, y0, roots[i]));
}

void includeCurve(std::optional<AxisRange>& range, const Curve& curve) {
  for (int i = 0; i < curve.count(); ++i)
    include(range, curve.nodes(i).y);
  CurveReader reader;
  for (int i = 0; i + 1 < curve.count(); ++i) {
    reader.selectSegment(curve.allNodes(), i);
    const CurveCursor& c = reader.cursor();
    // A segment of no width is a step: nothing of its cubic is drawn.
    if (c.segWidth > 0.0)
      includeBulges(range, c, curve.nodes(i).y);
  }
}

AxisRange withMargin(double low, double high) {
  const double margin = FitMargin * (high - low);
  return {low - margin, high + margin};
}

void applyView(Axis& axis, const AxisView& view) {
  axis.beginUpdate();
  axis.setScale(view.scale);
  axis.setPos(view.pos);
  axis.endUpdate(true);
}

// A logarithmic axis spans the positive part of the range, at least an
// octave, with the margin taken in decades.
void fitLogAxis(Axis& axis, const AxisRange& values) {
  const double low = std::max(values.low, LeastLogValue);
  const double high = std::max(values.high, 2.0 * low);
  const double margin = std::pow(high / low, FitMargin);
  axis.showRange(low / margin, high * margin);
}

} // namespace

std::optional<AxisRange> curvesValueRange(const std::vector<Curve*>& curves) {
  std::optional<AxisRange> range;
  for (Curve* curve : curves)
    if (curve != nullptr)
      includeCurve(range, *curve);
  return range;
}

AxisRange fittedTimeRange(const std::optional<TimeSpan>& span) {
  double first = span ? span->first : 0.0;
  double last = span ? span->last : 0.0;
  if (!std::isfinite(first) || !std::isfinite(last))
    first = last = 0.0;
  if (!(last > first))
    last = first + DefaultTimeSpan;
  return withMargin(first, last);
}

AxisRange fittedValueRange(const AxisRange& values, double leastSpan) {
  double low = values.low, high = values.high;
  if (high - low < leastSpan) {
    const double middle = low / 2.0 + high / 2.0;
    low = middle - leastSpan / 2.0;
    high = middle + leastSpan / 2.0;
  }
  return withMargin(low, high);
}

AxisView axisViewFor(const AxisRange& range, int size) {
  const double pixels = std::max(size, 1);
  const double wanted = pixels / (range.high - range.low);
  if (wanted >= LeastFitScale && wanted <= GreatestFitScale)
    return {range.low, wanted};
  // Also for a range of no width or not a number: the closest zoom there is.
  const double scale = wanted < LeastFitScale ? LeastFitScale : GreatestFitScale;
  const double middle = range.low / 2.0 + range.high / 2.0;
  return {std::isfinite(middle) ? middle - pixels / scale / 2.0 : 0.0, scale};
}

std::vector<Curve*> curvesOfPlot(Document& document, int role) {
  if (role == PlotStack::AmplitudePlot)
    return {&document.ampCurve()};
  std::vector<Curve*> curves;
  for (const auto& filter : document.filters())
    curves.push_back(&filter->curve(role - 1));
  return curves;
}

double leastValueSpan(int role) {
  return LeastValueSpans[std::clamp(role, 0, PlotStack::PlotCount - 1)];
}

ViewFit::ViewFit(Document& document, const PlotStack::Plots& plots, const ValueViews& emptyViews,
                 QObject* parent)
    : QObject(parent), m_document(document), m_plots(plots), m_emptyViews(emptyViews) {
  m_fitAction = new QAction(transportIcon(TransportIconKind::Fit), "&Fit", this);
  m_fitAction->setToolTip("Fit");
  m_fitAction->setIconVisibleInMenu(false);
  m_fitAction->setShortcut(Qt::Key_F);
  connect(m_fitAction, &QAction::triggered, this, &ViewFit::fitToDocument);
  if (QWidget* stack = m_plots[0]->parentWidget())
    stack->installEventFilter(this);
}

void ViewFit::fitToDocument() {
  m_fitWhenShown = !m_plots[0]->isVisible();
  fitTimeAxes();
  for (int role = 0; role < PlotStack::PlotCount; ++role)
    fitValueAxis(role);
}

void ViewFit::fitTimeAxes() {
  const AxisRange range = fittedTimeRange(documentTimeSpan(m_document));
  for (int i = 0; i < PlotStack::PlotCount; ++i) {
    Axis& axis = m_plots[i]->timeAxis();
    applyView(axis, axisViewFor(range, axis.size()));
    m_fittedTime[i] = {axis.pos(), axis.scale()};
  }
}

bool ViewFit::timeAxesShowFit() const {
  for (int i = 0; i < PlotStack::PlotCount; ++i) {
    const Axis& axis = m_plots[i]->timeAxis();
    if (axis.pos() != m_fittedTime[i].pos || axis.scale() != m_fittedTime[i].scale)
      return false;
  }
  return true;
}

void ViewFit::keepFitted() {
  if (timeAxesShowFit())
    fitTimeAxes();
}

void ViewFit::fitValueAxis(int role) {
  Axis& axis = m_plots[role]->valueAxis();
  const std::optional<AxisRange> values = curvesValueRange(curvesOfPlot(m_document, role));
  if (axis.logScale()) {
    if (values)
      fitLogAxis(axis, *values);
    return;
  }
  if (!values) {
    applyView(axis, m_emptyViews[role]);
    return;
  }
  applyView(axis, axisViewFor(fittedValueRange(*values, leastValueSpan(role)), axis.size()));
}

bool ViewFit::eventFilter(QObject* watched, QEvent* event) {
  // The plots have their real sizes once the window shows them.
  if (event->type() == QEvent::Show && m_fitWhenShown)
    fitToDocument();
  return QObject::eventFilter(watched, event);
}

} // namespace quellora
