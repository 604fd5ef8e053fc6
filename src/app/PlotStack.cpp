// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlotStack.h"

#include <QResizeEvent>
#include <algorithm>

#include "plot/Plot.h"

namespace quellora {

namespace {

constexpr int MinimumHeight = 240;
constexpr int MinimumStripHeight = 60;

const char* const PlotCaptions[PlotStack::PlotCount] = {"Amplitude,dB", "Frequency (F),Hz",
                                                        "Bandwidth(Q),%", "Gain(G),dB"};
const char* const PlotUnits[PlotStack::PlotCount] = {"dB", "Hz", "%", "dB"};
const char* const PlotNames[PlotStack::PlotCount] = {"amplitudePlot", "frequencyPlot",
                                                     "bandwidthPlot", "gainPlot"};

} // namespace

PlotStack::PlotStack(QWidget* parent) : QWidget(parent) {
  // Every plot keeps a plot area of some pixels, also next to an enlarged
  // one, so that its value range survives any window size.
  setMinimumSize(100, MinimumHeight);
  for (int i = 0; i < PlotCount; ++i) {
    auto* plot = new Plot(this);
    plot->setObjectName(PlotNames[i]);
    plot->setCaption(PlotCaptions[i]);
    plot->valueUnit = PlotUnits[i];
    plot->setBorderStyle(FrameStyle::Raised);
    m_plots[i] = plot;
  }
}

int PlotStack::indexOf(const Plot* plot) const {
  const auto found = std::find(m_plots.begin(), m_plots.end(), plot);
  return found == m_plots.end() ? -1 : static_cast<int>(found - m_plots.begin());
}

void PlotStack::setStrip(QWidget* strip) {
  m_strip = strip;
  strip->setParent(this);
  strip->installEventFilter(this);
  layOutPlots();
}

void PlotStack::setStripHeight(int height) {
  const int most = std::max(this->height() - MinimumHeight, MinimumStripHeight);
  height = std::clamp(height, MinimumStripHeight, most);
  if (height == m_stripHeight)
    return;
  m_stripHeight = height;
  layOutPlots();
}

int PlotStack::plotsHeight() const {
  if (m_strip == nullptr || m_strip->isHidden())
    return height();
  return std::max(height() - m_stripHeight, MinimumHeight);
}

bool PlotStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_strip &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
    layOutPlots();
  return QWidget::eventFilter(watched, event);
}

void PlotStack::stackEqually() {
  int y = 0;
  const int all = plotsHeight();
  for (int i = 0; i < PlotCount; ++i) {
    const int h = i < PlotCount - 1 ? all / PlotCount : all - y;
    m_plots[i]->setGeometry(0, y, width(), h);
    m_plots[i]->paint();
    y += h;
  }
}

void PlotStack::setPlotHeight(Plot* plot, int height, bool keepRange) {
  // Under fixMax a plot keeps its visible value range and its scale follows
  // the new height; the paint takes the new size into the axis now.
  plot->valueAxis().fixMax = keepRange;
  plot->resize(width(), height);
  plot->paint();
  plot->valueAxis().fixMax = false;
}

void PlotStack::layOutPlots() {
  const int h = plotsHeight();
  if (h != m_lastHeight || m_lastEnlarged != m_enlargedPlot) {
    m_lastHeight = h;
    m_lastEnlarged = m_enlargedPlot;
    const int equal = h / PlotCount;
    const int big = 2 * (h / PlotCount);
    const int small = (h - big) / (PlotCount - 1);
    int sum = 0;
    for (int i = PlotCount - 2; i >= 0; --i) {
      const int share = m_enlargedPlot < 0 ? equal : (i == m_enlargedPlot ? big : small);
      setPlotHeight(m_plots[i], share, m_enlargedPlot >= -1);
      sum += m_plots[i]->height();
    }
    setPlotHeight(m_plots[PlotCount - 1], h - sum, true);
    if (m_enlargedPlot < -1)
      m_enlargedPlot = -1;
  }
  stackFromTop();
  emit laidOut();
}

void PlotStack::stackFromTop() {
  int y = 0;
  for (Plot* plot : m_plots) {
    plot->setGeometry(0, y, width(), plot->height());
    y += plot->height();
  }
  if (m_strip != nullptr && !m_strip->isHidden())
    m_strip->setGeometry(0, y, width(), std::max(height() - y, 0));
}

void PlotStack::plotDoubleClicked(Plot* plot) {
  if (plot->curve != nullptr && plot->lastDragNode() >= 0)
    return;
  const int i = indexOf(plot);
  if (i < 0)
    return;
  m_enlargedPlot = m_enlargedPlot == i ? -1 : i;
  // The press that came with the double click reaches the plot after this;
  // it must land where the user pressed, in the heights the user saw.
  QMetaObject::invokeMethod(this, &PlotStack::layOutPlots, Qt::QueuedConnection);
}

void PlotStack::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutPlots();
}

} // namespace quellora
