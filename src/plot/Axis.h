// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Mapping between one pixel coordinate of a plot area and a physical quantity
// (seconds along the time axis, the plotted parameter along the value axis),
// with the grid step choice, the tick table and the zoom scale series. The
// mapping is linear, or logarithmic for a value axis showing frequencies.
// Plain arithmetic: the axis knows its plot only through AxisHost.

#include <array>
#include <cstdint>
#include <string>

#include "curve/Rounding.h"

#include "curve/TimeText.h" // FormatTime, for the time labels

namespace quellora {

// What an axis needs from the plot that owns it.
class AxisHost {
public:
  virtual ~AxisHost() = default;
  // Paint the plot now (a setter changed the view).
  virtual void axisRepaint() = 0;
  // Paint the plot later (endUpdate with repaint).
  virtual void axisInvalidate() = 0;
  // Width in pixels of a label text in the plot's current font.
  virtual int axisTextWidth(const std::string& text) = 0;
};

enum class AxisKind : int { Time = 0, Value = 1 };

enum class TickKind : std::uint8_t { Minor = 0, Labelled = 1, Major = 2 };

class Axis {
public:
  static constexpr int ScaleStepCount = 32;
  static constexpr int GradeCount = 21; // grades are 1..21
  static constexpr int MaxTicks = 500;

  // Plot may be null (no repaints; labels measure 0 pixels).
  Axis(AxisHost* plot, AxisKind kind);

  // Value at pixel 0 (left edge of the time axis, bottom row of the value axis).
  double pos() const { return m_pos; }
  void setPos(double value);
  double min() const { return m_pos; }
  void setMin(double value);
  // Value one pixel beyond the far end.
  double max() const { return m_max; }
  void setMax(double value);
  // Pixels per unit; never 0.
  double scale() const { return m_scale; }
  void setScale(double value);
  // Length of the axis in pixels; never repaints.
  int size() const { return m_size; }
  void setSize(int value);
  // Index 1..21 of the labelled grid step chosen by updateTicks.
  int grade() const { return m_grade; }
  // Indices into the step table of the minor and major steps of Grade.
  int minorIndex() const;
  int majorIndex() const;

  // When set, a change of Size keeps Pos and Max and recomputes Scale (unless
  // Max equals Pos or Size becomes 0: then Scale stays and Max follows).
  bool fixMax = false;

  AxisKind kind() const { return m_kind; }
  bool changed() const { return m_changed; }

  // Logarithmic mapping: Pos, Max and Scale then count decades (the axis
  // coordinate is log10 of the value) and the ticks fall on round numbers
  // (1, 2, 5 of each decade). Values at or below 0 have no place on such an
  // axis; they map far below its start. Switching keeps the visible range
  // of values where it can: a linear range reaching 0 or below shows the
  // three decades below its top in the log mapping.
  bool logScale() const { return m_log; }
  void setLogScale(bool on);
  // The axis coordinate of a value (in which Pos, Max and Scale count): the
  // value itself, or its log10 in the log mapping.
  double toCoord(double v) const { return m_log ? logCoord(v) : v; }
  double fromCoord(double c) const { return m_log ? logValue(c) : c; }
  // Whether a value has a place on the axis (not so for V <= 0 in the log
  // mapping).
  bool hasPlace(double v) const { return !m_log || v > 0; }
  // Pixels per unit of value at V (Scale in the linear mapping).
  double scaleAt(double v) const;
  // Shows the values Lo..Hi over the axis's Size (Lo at pixel 0).
  void showRange(double lo, double hi);
  bool locked() const { return m_locked; }

  // Pixel of a time (plot-area column), confined to -32768..32768.
  int valueToX(double v) const;
  double xToValue(double x) const;
  // Pixel row of a value (rows grow downward), confined to -32768..32768.
  int valueToY(double v) const;
  double yToValue(double y) const;

  // The zoom scale N places along scaleSteps from the entry nearest to Scale
  // (positive N zooms out). Does not change the axis.
  double stepScale(int n) const;
  // Aligns Pos so that Pos * Scale is a whole number.
  void snapPos();
  void beginUpdate();
  // Ends a bracket of setter calls; with Repaint the plot is invalidated.
  void endUpdate(bool repaint);

  // Chooses Grade and rebuilds the tick table for the pixel range First..Last
  // about to be painted (left..right on the time axis, bottom..top on the value
  // axis). Cached while nothing changed.
  void updateTicks(int first, int last);

  int tickCount() const { return m_tickCount; }
  TickKind tickKind(int i) const { return m_tickKind[i]; }
  int tickPixel(int i) const { return m_tickPixel[i]; }
  // The tick's value; naN for minor ticks, which carry no label.
  double tickValue(int i) const { return m_tickValue[i]; }

  const std::array<double, ScaleStepCount>& scaleSteps() const { return m_scaleSteps; }

  // The step tables of one axis kind, indexed by grade 1..21.
  static double step(AxisKind kind, int grade);
  static int minorIndex(AxisKind kind, int grade);
  static int majorIndex(AxisKind kind, int grade);

private:
  static double logCoord(double v);
  static double logValue(double c);
  void repaint();
  int labelSpacing() const;
  void updateLogTicks(int last);
  void storeTick(int i, double v, TickKind kind);

  AxisHost* m_plot;
  AxisKind m_kind;
  double m_pos = 0.0;
  double m_max = 100.0;
  double m_scale = 1.0;
  int m_size = 100;
  int m_grade = 1;
  bool m_changed = true;
  bool m_locked = false;
  bool m_log = false;
  int m_lastFirst = 0;
  int m_lastLast = 0;
  std::array<double, ScaleStepCount> m_scaleSteps{};
  int m_tickCount = 0;
  std::array<TickKind, MaxTicks> m_tickKind{};
  std::array<std::int16_t, MaxTicks> m_tickPixel{};
  std::array<double, MaxTicks> m_tickValue{};
};

} // namespace quellora
