// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool bar's position display: the time now playing while playback
// runs, the time cursor otherwise, as minutes, seconds and milliseconds.

#include <QLabel>
#include <QString>

namespace quellora {

// Seconds as m:ss.mmm (1:05.250; -0:00.026 before the start; the minutes
// grow beyond 59), rounded to the nearest millisecond; "-:--.---" for a
// time that is not a number or too far out to count in milliseconds.
QString formatPosition(double seconds);

class PositionDisplay : public QLabel {
  Q_OBJECT

public:
  explicit PositionDisplay(QWidget* parent = nullptr);

  // The time last shown.
  double time() const { return m_time; }

public slots:
  void showTime(double seconds);

private:
  double m_time = 0.0;
};

} // namespace quellora
