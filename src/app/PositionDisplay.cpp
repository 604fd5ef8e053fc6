// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PositionDisplay.h"

#include <QFontDatabase>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quellora {

namespace {

// Beyond this a millisecond count no longer fits the text's arithmetic
// (about 31 700 years).
constexpr double LargestSeconds = 1e12;
// The widest text the display makes room for, so that it keeps its width
// while the time runs.
const char* const WidestText = "-000:00.000";
constexpr int SidePadding = 6; // pixels on either side of the text

} // namespace

QString formatPosition(double seconds) {
  if (!(std::abs(seconds) < LargestSeconds))
    return "-:--.---";
  const std::int64_t total = std::llround(seconds * 1000.0);
  const std::int64_t magnitude = std::abs(total);
  const std::int64_t minutes = magnitude / 60000;
  const std::int64_t secs = magnitude / 1000 % 60;
  const std::int64_t millis = magnitude % 1000;
  return QString("%1%2:%3.%4")
      .arg(total < 0 ? "-" : "")
      .arg(minutes)
      .arg(secs, 2, 10, QChar('0'))
      .arg(millis, 3, 10, QChar('0'));
}

PositionDisplay::PositionDisplay(QWidget* parent) : QLabel(parent) {
  setObjectName("positionDisplay");
  // Digits of one width, so that the text does not shimmer while it runs.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setFixedWidth(fontMetrics().horizontalAdvance(WidestText) + 2 * SidePadding);
  setContentsMargins(SidePadding, 0, SidePadding, 0);
  setToolTip("Position (minutes:seconds.milliseconds)");
  showTime(0.0);
}

void PositionDisplay::showTime(double seconds) {
  m_time = seconds;
  setText(formatPosition(seconds));
}

} // namespace quellora
