// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live spectrum of what plays, beside the spectrum the curves predict
// for the same moments: frequency on a logarithmic axis from 20 Hz to the
// lower of 20 kHz and half the playback rate, level in dB relative to the
// generator's white noise (the chain's gain), so that the two lines lie on
// each other where the sound is what the curves say.

#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace quellora {

class SpectrumView : public QWidget {
  Q_OBJECT

public:
  static constexpr double TopDb = 12.0;
  static constexpr double BottomDb = -72.0;
  static constexpr double LowestFrequency = 20.0;

  explicit SpectrumView(QWidget* parent = nullptr);

  // The lines to show: a level in dB at each of frequencies (either may be
  // empty: not shown), up to topFrequency.
  void setSpectra(const std::vector<double>& frequencies, const std::vector<double>& measured,
                  const std::vector<double>& predicted, double topFrequency);
  void clear();
  const std::vector<double>& measured() const { return m_measured; }
  const std::vector<double>& predicted() const { return m_predicted; }

  // x of frequency f and y of level db in a picture of the control's size.
  double xOf(double f) const;
  double yOf(double db) const;

  QSize sizeHint() const override { return {320, 80}; }
  // A level grid line's label and where it is drawn: above its line at the
  // right edge, or under it where there is no room above.
  struct LevelLabel {
    double db;
    QString text;
    QRect box;
  };
  std::vector<LevelLabel> levelLabels() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QFont labelFont() const;
  void drawGrid(class QPainter& painter) const;
  void drawLine(QPainter& painter, const std::vector<double>& levels, const QColor& color) const;

  std::vector<double> m_frequencies;
  std::vector<double> m_measured;
  std::vector<double> m_predicted;
  double m_topFrequency = 20000.0;
};

} // namespace quellora
