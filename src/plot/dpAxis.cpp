#include "plot/dpAxis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace quellora {

namespace {

constexpr int PixelLimit = 32768;

// Step tables indexed by grade (entry 0 unused). The minor and major columns
// index the same table of their kind.
constexpr double TimeSteps[22] = {0,  0.05, 0.1, 0.2, 0.5, 1,    2,    5,     10,    15,    30,
                                  60, 120,  300, 600, 900, 1800, 3600, 10800, 21600, 43200, 86400};
constexpr int TimeMinorIndex[22] = {0,  1,  2,  2,  2,  4,  5,  5,  7,  7,  8,
                                    10, 11, 11, 13, 13, 14, 16, 16, 17, 18, 19};
constexpr int TimeMajorIndex[22] = {0,  4,  5,  5,  5,  8,  8,  10, 11, 11, 11,
                                    14, 14, 14, 16, 17, 17, 18, 20, 20, 21, 21};
constexpr double ValueSteps[22] = {0,   0.005, 0.01, 0.02, 0.05,  0.1,  0.2, 0.5,
                                   1,   2,     5,    10,   20,    50,   100, 200,
                                   500, 1000,  2000, 5000, 10000, 20000};
constexpr int ValueMinorIndex[22] = {0, 1,  2,  2,  2,  3,  4,  5,  6,  7,  8,
                                     9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
constexpr int ValueMajorIndex[22] = {0,  4,  5,  5,  5,  8,  8,  8,  11, 11, 11,
                                     14, 14, 14, 17, 17, 17, 20, 20, 20, 21, 21};

int ClampGrade(int Grade) {
  return std::clamp(Grade, 1, TdAxis::GradeCount);
}

std::int16_t ToTickPixel(int Pixel) {
  return static_cast<std::int16_t>(std::clamp(Pixel, -32768, 32767));
}

// Decades a log axis reaches at most either way: the values stay finite.
constexpr double LogCoordLimit = 300;
// Pixels a log axis keeps between labels, and between minor ticks.
constexpr double LogLabelGap = 14;
constexpr double LogMinorGap = 3;
// Decades shown when a linear range reaching 0 or below turns logarithmic.
constexpr double LogDecadesShown = 3;

// The smallest of 1, 2, 5, 10, 20, 50... that is at least X.
int RoundCount(double X) {
  for (long long Decade = 1; Decade < 1000000000LL; Decade *= 10)
    for (const long long M : {1LL, 2LL, 5LL})
      if (M * Decade >= X)
        return static_cast<int>(M * Decade);
  return 1000000000;
}

} // namespace

TdAxis::TdAxis(TdAxisHost* Plot, TdAxisKind Kind) : FPlot(Plot), FKind(Kind) {
  const double Centre[5] = {3, 2, 1, 0.5, 1.0 / 3};
  for (int i = 0; i < 5; ++i)
    FScaleSteps[14 + i] = Centre[i];
  for (int i = 13; i >= 0; --i)
    FScaleSteps[i] = 2 * FScaleSteps[i + 2];
  for (int i = 19; i < ScaleStepCount; ++i)
    FScaleSteps[i] = FScaleSteps[i - 2] / 2;
}

void TdAxis::Repaint() {
  if (!FLocked && FPlot)
    FPlot->AxisRepaint();
}

void TdAxis::SetPos(double Value) {
  if (Value == FPos)
    return;
  FChanged = true;
  FPos = Value;
  FMax = Value + FSize / FScale;
  Repaint();
}

void TdAxis::SetMin(double Value) {
  if (Value == FPos)
    return;
  FChanged = true;
  FPos = Value;
  FScale = FMax == FPos ? 1.0 : FSize / (FMax - FPos);
  Repaint();
}

void TdAxis::SetMax(double Value) {
  if (Value == FMax)
    return;
  FChanged = true;
  FMax = Value;
  FScale = FMax == FPos ? 1.0 : FSize / (FMax - FPos);
  Repaint();
}

void TdAxis::SetScale(double Value) {
  if (Value == FScale)
    return;
  FChanged = true;
  FScale = Value == 0.0 ? 1.0 : Value;
  FMax = FSize / FScale + FPos;
  Repaint();
}

void TdAxis::SetSize(int Value) {
  if (Value == FSize)
    return;
  FChanged = true;
  FSize = Value;
  // An empty range or an empty axis cannot give a scale: the scale is kept.
  if (FixMax && FMax != FPos && FSize != 0)
    FScale = FSize / (FMax - FPos);
  else
    FMax = FPos + FSize / FScale;
}

int TdAxis::MinorIndex() const {
  return MinorIndex(FKind, FGrade);
}
int TdAxis::MajorIndex() const {
  return MajorIndex(FKind, FGrade);
}

double TdAxis::Step(TdAxisKind Kind, int Grade) {
  const int G = ClampGrade(Grade);
  return Kind == TdAxisKind::ak_Time ? TimeSteps[G] : ValueSteps[G];
}

int TdAxis::MinorIndex(TdAxisKind Kind, int Grade) {
  const int G = ClampGrade(Grade);
  return Kind == TdAxisKind::ak_Time ? TimeMinorIndex[G] : ValueMinorIndex[G];
}

int TdAxis::MajorIndex(TdAxisKind Kind, int Grade) {
  const int G = ClampGrade(Grade);
  return Kind == TdAxisKind::ak_Time ? TimeMajorIndex[G] : ValueMajorIndex[G];
}

double TdAxis::LogCoord(double V) {
  // Beyond the pixel limit: no pixel of the axis shows such a value.
  return V > 0 ? std::max(std::log10(V), -LogCoordLimit) : -std::numeric_limits<double>::infinity();
}

double TdAxis::LogValue(double C) {
  return std::pow(10.0, std::clamp(C, -LogCoordLimit, LogCoordLimit));
}

double TdAxis::ScaleAt(double V) const {
  if (!FLog)
    return FScale;
  return V > 0 ? FScale / (V * std::numbers::ln10) : FScale;
}

void TdAxis::ShowRange(double Lo, double Hi) {
  const double A = ToCoord(Lo);
  const double B = ToCoord(Hi);
  if (!(B != A) || !std::isfinite(A) || !std::isfinite(B) || FSize <= 0)
    return;
  FChanged = true;
  FPos = A;
  FScale = FSize / (B - A);
  FMax = FPos + FSize / FScale;
  Repaint();
}

void TdAxis::SetLogScale(bool On) {
  if (On == FLog)
    return;
  double Lo = FromCoord(FPos);
  double Hi = FromCoord(FMax);
  if (Lo > Hi)
    std::swap(Lo, Hi);
  if (On) {
    if (!(Hi > 0))
      Hi = 1;
    if (!(Lo > 0))
      Lo = Hi / std::pow(10.0, LogDecadesShown);
  }
  FLog = On;
  FChanged = true;
  const double A = ToCoord(Lo);
  const double B = ToCoord(Hi);
  if (B > A && FSize > 0) {
    FPos = A;
    FScale = FSize / (B - A);
  } else {
    FPos = A;
  }
  FMax = FPos + FSize / FScale;
  Repaint();
}

int TdAxis::ValueToX(double V) const {
  const double A = (ToCoord(V) - FPos) * FScale;
  if (A > PixelLimit)
    return PixelLimit;
  if (!(A >= -PixelLimit)) // also catches NaN
    return -PixelLimit;
  // The added 1e-9 makes an exact half round up rather than to even.
  return static_cast<int>(roundHalfEven(A + 1e-9));
}

double TdAxis::XToValue(double X) const {
  return FromCoord(X / FScale + FPos);
}

int TdAxis::ValueToY(double V) const {
  const double A = (ToCoord(V) - FPos) * FScale;
  if (A > PixelLimit)
    return -PixelLimit;
  if (!(A >= -PixelLimit))
    return PixelLimit;
  return FSize - static_cast<int>(roundHalfEven(A - 1e-9)) - 1;
}

double TdAxis::YToValue(double Y) const {
  return FromCoord((FSize - Y - 1) / FScale + FPos);
}

double TdAxis::StepScale(int N) const {
  // The series falls monotonically, so the distance to Scale falls until the
  // nearest entry; of two equally near entries the lower index wins.
  int Nearest = 0;
  double Previous = std::fabs(FScaleSteps[0] - FScale);
  for (int i = 1; i < ScaleStepCount; ++i) {
    const double D = std::fabs(FScaleSteps[i] - FScale);
    if (!(D < Previous))
      break;
    Nearest = i;
    Previous = D;
  }
  return FScaleSteps[std::clamp(Nearest + N, 0, ScaleStepCount - 1)];
}

void TdAxis::SnapPos() {
  SetPos(roundHalfEven(FPos * FScale) / FScale);
}

void TdAxis::BeginUpdate() {
  FLocked = true;
}

void TdAxis::EndUpdate(bool Repaint) {
  if (!FLocked)
    return;
  FLocked = false;
  if (Repaint && FPlot)
    FPlot->AxisInvalidate();
}

int TdAxis::LabelSpacing() const {
  if (FKind == TdAxisKind::ak_Value)
    return 30;
  // Three probe times whose texts are as wide as the labels around the view
  // may get, measured in the plot's font.
  const double K = FScale / 100;
  const double R = roundHalfEven(FMax * K);
  const double Probes[3] = {R + 22.2 + 1320, R * K - 55.5 + 3330, R * K + 22.2 + 1320};
  int H = 0;
  if (FPlot)
    for (double P : Probes)
      H = std::max(H, FPlot->AxisTextWidth(formatTime(P)));
  return ((H + 2) / 8) * 8 + 8;
}

void TdAxis::UpdateTicks(int First, int Last) {
  if (!FChanged && First == FLastFirst && Last == FLastLast)
    return;
  FLastFirst = First;
  FLastLast = Last;
  if (FLog) {
    UpdateLogTicks(Last);
    FChanged = false;
    return;
  }

  const int C = LabelSpacing();
  const double Lo = (C - 1) / FScale;
  const double Hi = (C + 1) / FScale;
  FGrade = GradeCount;
  for (int i = 1; i <= GradeCount; ++i) {
    const double S = Step(FKind, i);
    if (S > Lo && S > Hi) {
      FGrade = i;
      break;
    }
  }

  const bool IsTime = FKind == TdAxisKind::ak_Time;
  const double E = IsTime ? Last / FScale + FPos : FMax - Last / FScale;
  const double Minor = Step(FKind, MinorIndex());
  const double Major = Step(FKind, MajorIndex());
  const double Labelled = Step(FKind, FGrade);
  const double K0 = std::ceil(FPos / Minor);

  // Ticks start two minor steps before the first tick at or after Pos and run
  // until two ticks at or beyond the end have been stored, so that labels
  // straddling either edge can be drawn.
  int Beyond = 0;
  FTickCount = MaxTicks;
  for (int i = 0; i < MaxTicks; ++i) {
    const double V = (K0 + i - 2) * Minor;
    if (Beyond > 1) {
      FTickCount = i;
      break;
    }
    if (V >= E)
      ++Beyond;
    FTickPixel[i] = ToTickPixel(IsTime ? ValueToX(V) : ValueToY(V));
    if (std::fabs(V - roundHalfEven(V / Major) * Major) < 0.001) {
      FTickKind[i] = TdTickKind::tk_Major;
      FTickValue[i] = V;
    } else if (std::fabs(roundHalfEven(V / Labelled) * Labelled - V) < 0.001) {
      FTickKind[i] = TdTickKind::tk_Labelled;
      FTickValue[i] = V;
    } else {
      FTickKind[i] = TdTickKind::tk_Minor;
      FTickValue[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  FChanged = false;
}

void TdAxis::StoreTick(int I, double V, TdTickKind Kind) {
  const bool IsTime = FKind == TdAxisKind::ak_Time;
  FTickPixel[I] = ToTickPixel(IsTime ? ValueToX(V) : ValueToY(V));
  FTickKind[I] = Kind;
  FTickValue[I] = Kind == TdTickKind::tk_Minor ? std::numeric_limits<double>::quiet_NaN() : V;
}

void TdAxis::UpdateLogTicks(int Last) {
  // Scale is pixels per decade. Labels go on 1, 2 and 5 of each decade when
  // they keep their distance, else on the decades, else on every second,
  // fifth, tenth... decade; minor ticks on 1 to 9, or 1, 2 and 5, of each
  // decade as far as they stay apart. A decade carries the major tick.
  const double D = std::fabs(FScale);
  const bool Labels125 = std::log10(2.0) * D >= LogLabelGap;
  const int LabelEvery = D >= LogLabelGap ? 1 : RoundCount(LogLabelGap / D);
  const int Every = D >= LogMinorGap ? 1 : LabelEvery;
  std::vector<int> Mantissas = {1};
  if (std::log10(10.0 / 9.0) * D >= LogMinorGap)
    Mantissas = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  else if (std::log10(2.0) * D >= LogMinorGap)
    Mantissas = {1, 2, 5};
  FGrade = 1;

  // As on a linear axis: from below the start until two ticks at or beyond
  // the end have been stored.
  const double E = FMax - Last / FScale;
  const double Start = std::clamp(std::min(FPos, FMax), -LogCoordLimit, LogCoordLimit);
  long long K = static_cast<long long>(std::floor(Start / Every)) * Every - Every;
  int Beyond = 0;
  int I = 0;
  while (I < MaxTicks && Beyond <= 1 && K <= LogCoordLimit) {
    const bool Labelled = K % LabelEvery == 0;
    for (const int M : Mantissas) {
      if (I >= MaxTicks || Beyond > 1)
        break;
      const double V = M * std::pow(10.0, static_cast<double>(K));
      if (LogCoord(V) >= E)
        ++Beyond;
      TdTickKind Kind = TdTickKind::tk_Minor;
      if (M == 1 && Labelled)
        Kind = TdTickKind::tk_Major;
      else if (Labels125 && (M == 2 || M == 5))
        Kind = TdTickKind::tk_Labelled;
      StoreTick(I++, V, Kind);
    }
    K += Every;
  }
  FTickCount = I;
}

} // namespace quellora
