// SPDX-License-Identifier: GPL-3.0-or-later
#include "plot/Axis.h"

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

int clampGrade(int grade) {
  return std::clamp(grade, 1, Axis::GradeCount);
}

std::int16_t toTickPixel(int pixel) {
  return static_cast<std::int16_t>(std::clamp(pixel, -32768, 32767));
}

// Decades a log axis reaches at most either way: the values stay finite.
constexpr double LogCoordLimit = 300;
// Pixels a log axis keeps between labels, and between minor ticks.
constexpr double LogLabelGap = 14;
constexpr double LogMinorGap = 3;
// Decades shown when a linear range reaching 0 or below turns logarithmic.
constexpr double LogDecadesShown = 3;

// The smallest of 1, 2, 5, 10, 20, 50... that is at least X.
int roundCount(double x) {
  for (long long decade = 1; decade < 1000000000LL; decade *= 10)
    for (const long long m : {1LL, 2LL, 5LL})
      if (m * decade >= x)
        return static_cast<int>(m * decade);
  return 1000000000;
}

} // namespace

Axis::Axis(AxisHost* plot, AxisKind kind) : m_plot(plot), m_kind(kind) {
  const double centre[5] = {3, 2, 1, 0.5, 1.0 / 3};
  for (int i = 0; i < 5; ++i)
    m_scaleSteps[14 + i] = centre[i];
  for (int i = 13; i >= 0; --i)
    m_scaleSteps[i] = 2 * m_scaleSteps[i + 2];
  for (int i = 19; i < ScaleStepCount; ++i)
    m_scaleSteps[i] = m_scaleSteps[i - 2] / 2;
}

void Axis::repaint() {
  if (!m_locked && m_plot)
    m_plot->axisRepaint();
}

void Axis::setPos(double value) {
  if (value == m_pos)
    return;
  m_changed = true;
  m_pos = value;
  m_max = value + m_size / m_scale;
  repaint();
}

void Axis::setMin(double value) {
  if (value == m_pos)
    return;
  m_changed = true;
  m_pos = value;
  m_scale = m_max == m_pos ? 1.0 : m_size / (m_max - m_pos);
  repaint();
}

void Axis::setMax(double value) {
  if (value == m_max)
    return;
  m_changed = true;
  m_max = value;
  m_scale = m_max == m_pos ? 1.0 : m_size / (m_max - m_pos);
  repaint();
}

void Axis::setScale(double value) {
  if (value == m_scale)
    return;
  m_changed = true;
  m_scale = value == 0.0 ? 1.0 : value;
  m_max = m_size / m_scale + m_pos;
  repaint();
}

void Axis::setSize(int value) {
  if (value == m_size)
    return;
  m_changed = true;
  m_size = value;
  // An empty range or an empty axis cannot give a scale: the scale is kept.
  if (fixMax && m_max != m_pos && m_size != 0)
    m_scale = m_size / (m_max - m_pos);
  else
    m_max = m_pos + m_size / m_scale;
}

int Axis::minorIndex() const {
  return minorIndex(m_kind, m_grade);
}
int Axis::majorIndex() const {
  return majorIndex(m_kind, m_grade);
}

double Axis::step(AxisKind kind, int grade) {
  const int g = clampGrade(grade);
  return kind == AxisKind::Time ? TimeSteps[g] : ValueSteps[g];
}

int Axis::minorIndex(AxisKind kind, int grade) {
  const int g = clampGrade(grade);
  return kind == AxisKind::Time ? TimeMinorIndex[g] : ValueMinorIndex[g];
}

int Axis::majorIndex(AxisKind kind, int grade) {
  const int g = clampGrade(grade);
  return kind == AxisKind::Time ? TimeMajorIndex[g] : ValueMajorIndex[g];
}

double Axis::logCoord(double v) {
  // Beyond the pixel limit: no pixel of the axis shows such a value.
  return v > 0 ? std::max(std::log10(v), -LogCoordLimit) : -std::numeric_limits<double>::infinity();
}

double Axis::logValue(double c) {
  return std::pow(10.0, std::clamp(c, -LogCoordLimit, LogCoordLimit));
}

double Axis::scaleAt(double v) const {
  if (!m_log)
    return m_scale;
  return v > 0 ? m_scale / (v * std::numbers::ln10) : m_scale;
}

void Axis::showRange(double lo, double hi) {
  const double a = toCoord(lo);
  const double b = toCoord(hi);
  if (!(b != a) || !std::isfinite(a) || !std::isfinite(b) || m_size <= 0)
    return;
  m_changed = true;
  m_pos = a;
  m_scale = m_size / (b - a);
  m_max = m_pos + m_size / m_scale;
  repaint();
}

void Axis::setLogScale(bool on) {
  if (on == m_log)
    return;
  double lo = fromCoord(m_pos);
  double hi = fromCoord(m_max);
  if (lo > hi)
    std::swap(lo, hi);
  if (on) {
    if (!(hi > 0))
      hi = 1;
    if (!(lo > 0))
      lo = hi / std::pow(10.0, LogDecadesShown);
  }
  m_log = on;
  m_changed = true;
  const double a = toCoord(lo);
  const double b = toCoord(hi);
  if (b > a && m_size > 0) {
    m_pos = a;
    m_scale = m_size / (b - a);
  } else {
    m_pos = a;
  }
  m_max = m_pos + m_size / m_scale;
  repaint();
}

int Axis::valueToX(double v) const {
  const double a = (toCoord(v) - m_pos) * m_scale;
  if (a > PixelLimit)
    return PixelLimit;
  if (!(a >= -PixelLimit)) // also catches naN
    return -PixelLimit;
  // The added 1e-9 makes an exact half round up rather than to even.
  return static_cast<int>(roundHalfEven(a + 1e-9));
}

double Axis::xToValue(double x) const {
  return fromCoord(x / m_scale + m_pos);
}

int Axis::valueToY(double v) const {
  const double a = (toCoord(v) - m_pos) * m_scale;
  if (a > PixelLimit)
    return -PixelLimit;
  if (!(a >= -PixelLimit))
    return PixelLimit;
  return m_size - static_cast<int>(roundHalfEven(a - 1e-9)) - 1;
}

double Axis::yToValue(double y) const {
  return fromCoord((m_size - y - 1) / m_scale + m_pos);
}

double Axis::stepScale(int n) const {
  // The series falls monotonically, so the distance to Scale falls until the
  // nearest entry; of two equally near entries the lower index wins.
  int nearest = 0;
  double previous = std::fabs(m_scaleSteps[0] - m_scale);
  for (int i = 1; i < ScaleStepCount; ++i) {
    const double d = std::fabs(m_scaleSteps[i] - m_scale);
    if (!(d < previous))
      break;
    nearest = i;
    previous = d;
  }
  return m_scaleSteps[std::clamp(nearest + n, 0, ScaleStepCount - 1)];
}

void Axis::snapPos() {
  setPos(roundHalfEven(m_pos * m_scale) / m_scale);
}

void Axis::beginUpdate() {
  m_locked = true;
}

void Axis::endUpdate(bool repaint) {
  if (!m_locked)
    return;
  m_locked = false;
  if (repaint && m_plot)
    m_plot->axisInvalidate();
}

int Axis::labelSpacing() const {
  if (m_kind == AxisKind::Value)
    return 30;
  // Three probe times whose texts are as wide as the labels around the view
  // may get, measured in the plot's font.
  const double k = m_scale / 100;
  const double r = roundHalfEven(m_max * k);
  const double probes[3] = {r + 22.2 + 1320, r * k - 55.5 + 3330, r * k + 22.2 + 1320};
  int h = 0;
  if (m_plot)
    for (double p : probes)
      h = std::max(h, m_plot->axisTextWidth(formatTime(p)));
  return ((h + 2) / 8) * 8 + 8;
}

void Axis::updateTicks(int first, int last) {
  if (!m_changed && first == m_lastFirst && last == m_lastLast)
    return;
  m_lastFirst = first;
  m_lastLast = last;
  if (m_log) {
    updateLogTicks(last);
    m_changed = false;
    return;
  }

  const int c = labelSpacing();
  const double lo = (c - 1) / m_scale;
  const double hi = (c + 1) / m_scale;
  m_grade = GradeCount;
  for (int i = 1; i <= GradeCount; ++i) {
    const double s = step(m_kind, i);
    if (s > lo && s > hi) {
      m_grade = i;
      break;
    }
  }

  const bool isTime = m_kind == AxisKind::Time;
  const double e = isTime ? last / m_scale + m_pos : m_max - last / m_scale;
  const double minor = step(m_kind, minorIndex());
  const double major = step(m_kind, majorIndex());
  const double labelled = step(m_kind, m_grade);
  const double k0 = std::ceil(m_pos / minor);

  // Ticks start two minor steps before the first tick at or after Pos and run
  // until two ticks at or beyond the end have been stored, so that labels
  // straddling either edge can be drawn.
  int beyond = 0;
  m_tickCount = MaxTicks;
  for (int i = 0; i < MaxTicks; ++i) {
    const double v = (k0 + i - 2) * minor;
    if (beyond > 1) {
      m_tickCount = i;
      break;
    }
    if (v >= e)
      ++beyond;
    m_tickPixel[i] = toTickPixel(isTime ? valueToX(v) : valueToY(v));
    if (std::fabs(v - roundHalfEven(v / major) * major) < 0.001) {
      m_tickKind[i] = TickKind::Major;
      m_tickValue[i] = v;
    } else if (std::fabs(roundHalfEven(v / labelled) * labelled - v) < 0.001) {
      m_tickKind[i] = TickKind::Labelled;
      m_tickValue[i] = v;
    } else {
      m_tickKind[i] = TickKind::Minor;
      m_tickValue[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
  m_changed = false;
}

void Axis::storeTick(int i, double v, TickKind kind) {
  const bool isTime = m_kind == AxisKind::Time;
  m_tickPixel[i] = toTickPixel(isTime ? valueToX(v) : valueToY(v));
  m_tickKind[i] = kind;
  m_tickValue[i] = kind == TickKind::Minor ? std::numeric_limits<double>::quiet_NaN() : v;
}

void Axis::updateLogTicks(int last) {
  // Scale is pixels per decade. Labels go on 1, 2 and 5 of each decade when
  // they keep their distance, else on the decades, else on every second,
  // fifth, tenth... decade; minor ticks on 1 to 9, or 1, 2 and 5, of each
  // decade as far as they stay apart. A decade carries the major tick.
  const double d = std::fabs(m_scale);
  const bool labels125 = std::log10(2.0) * d >= LogLabelGap;
  const int labelEvery = d >= LogLabelGap ? 1 : roundCount(LogLabelGap / d);
  const int every = d >= LogMinorGap ? 1 : labelEvery;
  std::vector<int> mantissas = {1};
  if (std::log10(10.0 / 9.0) * d >= LogMinorGap)
    mantissas = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  else if (std::log10(2.0) * d >= LogMinorGap)
    mantissas = {1, 2, 5};
  m_grade = 1;

  // As on a linear axis: from below the start until two ticks at or beyond
  // the end have been stored.
  const double e = m_max - last / m_scale;
  const double start = std::clamp(std::min(m_pos, m_max), -LogCoordLimit, LogCoordLimit);
  long long k = static_cast<long long>(std::floor(start / every)) * every - every;
  int beyond = 0;
  int i = 0;
  while (i < MaxTicks && beyond <= 1 && k <= LogCoordLimit) {
    const bool labelled = k % labelEvery == 0;
    for (const int m : mantissas) {
      if (i >= MaxTicks || beyond > 1)
        break;
      const double v = m * std::pow(10.0, static_cast<double>(k));
      if (logCoord(v) >= e)
        ++beyond;
      TickKind kind = TickKind::Minor;
      if (m == 1 && labelled)
        kind = TickKind::Major;
      else if (labels125 && (m == 2 || m == 5))
        kind = TickKind::Labelled;
      storeTick(i++, v, kind);
    }
    k += every;
  }
  m_tickCount = i;
}

} // namespace quellora
