// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The left-hand part of the window: the four plots stacked over a common time
// axis (amplitude, frequency, bandwidth, gain), with equal heights or one of
// them enlarged to twice its share. Every layout keeps each plot's visible
// value range, so that a plot's value scale follows its height.

#include <QWidget>
#include <array>

namespace quellora {

class Plot;

class PlotStack : public QWidget {
  Q_OBJECT

public:
  static constexpr int PlotCount = 4;
  enum PlotRole { AmplitudePlot, FrequencyPlot, BandwidthPlot, GainPlot };
  using Plots = std::array<Plot*, PlotCount>;

  explicit PlotStack(QWidget* parent = nullptr);

  const Plots& plots() const { return m_plots; }
  Plot* plot(int role) const { return m_plots[role]; }
  // The plot's place in the stack, -1 for any other plot.
  int indexOf(const Plot* plot) const;
  // The enlarged plot's index; -1 when all are equal.
  int enlargedPlot() const { return m_enlargedPlot; }

  // Gives every plot an equal share before the window is shown, so that the
  // value axes can be set for the plots' real heights.
  void stackEqually();
  // Sets the plots' heights for the present height and enlarged plot; the
  // first layout keeps the value scales of the upper three plots.
  void layOutPlots();
  // A strip under the plots (the time-frequency map), as wide as they are,
  // stripHeight() high while it is visible; the plots share the rest.
  void setStrip(QWidget* strip);
  int stripHeight() const { return m_stripHeight; }
  // Sets the strip's height, kept between a minimum and what leaves the
  // plots their minimum.
  void setStripHeight(int height);

  // A double click on a plot's empty space enlarges it, another one restores
  // equal heights; a double click that acted on a node changes nothing. The
  // heights change once the double click's events have been handled.
  void plotDoubleClicked(Plot* plot);

signals:
  // The plots have their new sizes (their axes too).
  void laidOut();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void setPlotHeight(Plot* plot, int height, bool keepRange);
  void stackFromTop();
  // The height the plots share: the stack's less a visible strip's.
  int plotsHeight() const;

  Plots m_plots{};
  int m_enlargedPlot = -2; // -2 until the first layout
  int m_lastEnlarged = -3; // m_enlargedPlot at the last layout
  int m_lastHeight = -1;   // the plots' height at the last layout
  QWidget* m_strip = nullptr;
  int m_stripHeight = 180;
};

} // namespace quellora
