#pragma once
// Mapping between one pixel coordinate of a plot area and a physical quantity
// (seconds along the time axis, the plotted parameter along the value axis),
// with the grid step choice, the tick table and the zoom scale series. The
// mapping is linear, or logarithmic for a value axis showing frequencies.
// Plain arithmetic: the axis knows its plot only through TdAxisHost.

#include <array>
#include <cstdint>
#include <string>

#include "curve/Rounding.h"

#include "curve/TimeText.h" // FormatTime, for the time labels

namespace quellora {

// What an axis needs from the plot that owns it.
class TdAxisHost {
public:
  virtual ~TdAxisHost() = default;
  // Paint the plot now (a setter changed the view).
  virtual void AxisRepaint() = 0;
  // Paint the plot later (EndUpdate with repaint).
  virtual void AxisInvalidate() = 0;
  // Width in pixels of a label text in the plot's current font.
  virtual int AxisTextWidth(const std::string& Text) = 0;
};

enum class TdAxisKind : int { ak_Time = 0, ak_Value = 1 };

enum class TdTickKind : std::uint8_t { tk_Minor = 0, tk_Labelled = 1, tk_Major = 2 };

class TdAxis {
public:
  static constexpr int ScaleStepCount = 32;
  static constexpr int GradeCount = 21; // grades are 1..21
  static constexpr int MaxTicks = 500;

  // Plot may be null (no repaints; labels measure 0 pixels).
  TdAxis(TdAxisHost* Plot, TdAxisKind Kind);

  // Value at pixel 0 (left edge of the time axis, bottom row of the value axis).
  double Pos() const { return FPos; }
  void SetPos(double Value);
  double Min() const { return FPos; }
  void SetMin(double Value);
  // Value one pixel beyond the far end.
  double Max() const { return FMax; }
  void SetMax(double Value);
  // Pixels per unit; never 0.
  double Scale() const { return FScale; }
  void SetScale(double Value);
  // Length of the axis in pixels; never repaints.
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Index 1..21 of the labelled grid step chosen by UpdateTicks.
  int Grade() const { return FGrade; }
  // Indices into the step table of the minor and major steps of Grade.
  int MinorIndex() const;
  int MajorIndex() const;

  // When set, a change of Size keeps Pos and Max and recomputes Scale (unless
  // Max equals Pos or Size becomes 0: then Scale stays and Max follows).
  bool FixMax = false;

  TdAxisKind Kind() const { return FKind; }
  bool Changed() const { return FChanged; }

  // Logarithmic mapping: Pos, Max and Scale then count decades (the axis
  // coordinate is log10 of the value) and the ticks fall on round numbers
  // (1, 2, 5 of each decade). Values at or below 0 have no place on such an
  // axis; they map far below its start. Switching keeps the visible range
  // of values where it can: a linear range reaching 0 or below shows the
  // three decades below its top in the log mapping.
  bool LogScale() const { return FLog; }
  void SetLogScale(bool On);
  // The axis coordinate of a value (in which Pos, Max and Scale count): the
  // value itself, or its log10 in the log mapping.
  double ToCoord(double V) const { return FLog ? LogCoord(V) : V; }
  double FromCoord(double C) const { return FLog ? LogValue(C) : C; }
  // Whether a value has a place on the axis (not so for V <= 0 in the log
  // mapping).
  bool HasPlace(double V) const { return !FLog || V > 0; }
  // Pixels per unit of value at V (Scale in the linear mapping).
  double ScaleAt(double V) const;
  // Shows the values Lo..Hi over the axis's Size (Lo at pixel 0).
  void ShowRange(double Lo, double Hi);
  bool Locked() const { return FLocked; }

  // Pixel of a time (plot-area column), confined to -32768..32768.
  int ValueToX(double V) const;
  double XToValue(double X) const;
  // Pixel row of a value (rows grow downward), confined to -32768..32768.
  int ValueToY(double V) const;
  double YToValue(double Y) const;

  // The zoom scale N places along ScaleSteps from the entry nearest to Scale
  // (positive N zooms out). Does not change the axis.
  double StepScale(int N) const;
  // Aligns Pos so that Pos * Scale is a whole number.
  void SnapPos();
  void BeginUpdate();
  // Ends a bracket of setter calls; with Repaint the plot is invalidated.
  void EndUpdate(bool Repaint);

  // Chooses Grade and rebuilds the tick table for the pixel range First..Last
  // about to be painted (left..right on the time axis, bottom..top on the value
  // axis). Cached while nothing changed.
  void UpdateTicks(int First, int Last);

  int TickCount() const { return FTickCount; }
  TdTickKind TickKind(int I) const { return FTickKind[I]; }
  int TickPixel(int I) const { return FTickPixel[I]; }
  // The tick's value; NaN for minor ticks, which carry no label.
  double TickValue(int I) const { return FTickValue[I]; }

  const std::array<double, ScaleStepCount>& ScaleSteps() const { return FScaleSteps; }

  // The step tables of one axis kind, indexed by grade 1..21.
  static double Step(TdAxisKind Kind, int Grade);
  static int MinorIndex(TdAxisKind Kind, int Grade);
  static int MajorIndex(TdAxisKind Kind, int Grade);

private:
  static double LogCoord(double V);
  static double LogValue(double C);
  void Repaint();
  int LabelSpacing() const;
  void UpdateLogTicks(int Last);
  void StoreTick(int I, double V, TdTickKind Kind);

  TdAxisHost* FPlot;
  TdAxisKind FKind;
  double FPos = 0.0;
  double FMax = 100.0;
  double FScale = 1.0;
  int FSize = 100;
  int FGrade = 1;
  bool FChanged = true;
  bool FLocked = false;
  bool FLog = false;
  int FLastFirst = 0;
  int FLastLast = 0;
  std::array<double, ScaleStepCount> FScaleSteps{};
  int FTickCount = 0;
  std::array<TdTickKind, MaxTicks> FTickKind{};
  std::array<std::int16_t, MaxTicks> FTickPixel{};
  std::array<double, MaxTicks> FTickValue{};
};

} // namespace quellora
