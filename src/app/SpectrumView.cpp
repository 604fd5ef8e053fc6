// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SpectrumView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/ResponseView.h"

namespace quellora {

namespace {

// Paints two level curves over a grid with logarithmic frequency and linear decibels. setSpectra
// stores copies of the data and asks for a repaint; paintEvent then fills the background, draws
// the grid and its labels, the two curves and finally the legend. Grid, labels and curves all take
// their positions from xOf and yOf, so they stay aligned at any size of the control.
const QColor GridColor(224, 232, 240);
const QColor LabelColor(112, 112, 112);
const QColor MeasuredColor(64, 64, 64);
const QColor PredictedColor(224, 112, 32);
constexpr double GridDb = 12.0;
constexpr int LabelPixels = 9;

} // namespace

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background before painting, so paintEvent has to fill the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(160, 60);
}

void SpectrumView::setSpectra(const std::vector<double>& frequencies,
                              const std::vector<double>& measured,
                              const std::vector<double>& predicted, double topFrequency) {
  m_frequencies = frequencies;
  m_measured = measured;
  m_predicted = predicted;
  // At least 40 Hz, so that the logarithm xOf divides by stays above zero; a top of 22050 Hz is
  // cut to 20000.
  m_topFrequency = std::clamp(topFrequency, LowestFrequency * 2.0, 20000.0);
  update();
}

// The frequencies and the top frequency stay, so the empty grid keeps its scale.
void SpectrumView::clear() {
  m_measured.clear();
  m_predicted.clear();
  update();
}

QFont SpectrumView::labelFont() const {
  QFont small = font();
  small.setPixelSize(LabelPixels);
  return small;
}

std::vector<SpectrumView::LevelLabel> SpectrumView::levelLabels() const {
  const QFontMetrics metrics(labelFont());
  // In a low picture every second (or third ...) line is labelled, so that
  // the labels do not run into each other.
  const double spacing = yOf(-GridDb) - yOf(0.0);
  // Twelve decibels take a seventh of the height. At 60 pixels that is about 8.6, so labels 11
  // pixels high need every second line: -12, -36 and -60.
  const int every = std::max(1, static_cast<int>(std::ceil(metrics.height() / spacing)));
  std::vector<LevelLabel> labels;
  for (double db = TopDb - every * GridDb; db > BottomDb; db -= every * GridDb) {
    const int y = static_cast<int>(std::lround(yOf(db)));
    const QString text = QString::number(db, 'f', 0);
    const int w = metrics.horizontalAdvance(text);
    const int top = y - metrics.height() >= 0 ? y - metrics.height() : y + 1;
    labels.push_back({db, text, QRect(width() - w - 2, top, w, metrics.height())});
  }
  return labels;
}

// LowestFrequency lands on 0 and the top frequency on the full width. With a top of 20000 Hz, 200
// Hz is one of three decades up and lies at a third of the width. f must be above zero.
double SpectrumView::xOf(double f) const {
  return width() * std::log(f / LowestFrequency) / std::log(m_topFrequency / LowestFrequency);
}

// TopDb is the upper edge and BottomDb the lower one; in a picture 84 pixels high, 0 dB lies at y
// = 12.
double SpectrumView::yOf(double db) const {
  return height() * (TopDb - db) / (TopDb - BottomDb);
}

void SpectrumView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  drawGrid(painter);
  // Switched on only after the grid, whose straight one-pixel lines stay sharp without it.
  painter.setRenderHint(QPainter::Antialiasing);
  // The prediction on top: the reference the played sound is held against.
  drawLine(painter, m_measured, MeasuredColor);
  drawLine(painter, m_predicted, PredictedColor);
  const QFont font = labelFont();
  painter.setFont(font);
  const int ascent = QFontMetrics(font).ascent();
  painter.setPen(MeasuredColor);
  painter.drawText(QPoint(2, ascent + 1), "played");
  painter.setPen(PredictedColor);
  // The trailing blank in the measured text leaves the gap between the two words of the legend.
  painter.drawText(QPoint(2 + QFontMetrics(font).horizontalAdvance("played "), ascent + 1),
                   "predicted");
}

void SpectrumView::drawGrid(QPainter& painter) const {
  painter.setFont(labelFont());
  const QFontMetrics metrics(painter.font());
  // The two edges get no line: the loop runs from 0 to -60 dB. Multiples of 12 are exact in a
  // double, so the end test is not upset by rounding.
  for (double db = TopDb - GridDb; db > BottomDb; db -= GridDb) {
    const int y = static_cast<int>(std::lround(yOf(db)));
    painter.setPen(GridColor);
    painter.drawLine(0, y, width(), y);
  }
  painter.setPen(LabelColor);
  for (const LevelLabel& label : levelLabels())
    painter.drawText(QPoint(label.box.left(), label.box.top() + metrics.ascent()), label.text);
  // Lines stand at 1 to 9 times each power of ten from 100 Hz on, as far as the top frequency:
  // with 20000 Hz the last are 10000 and 20000. Only the powers of ten are darker and labelled.
  for (double decade = 100.0; decade <= m_topFrequency; decade *= 10.0) {
    for (int step = 1; step < 10 && decade * step <= m_topFrequency; ++step) {
      const int x = static_cast<int>(std::lround(xOf(decade * step)));
      painter.setPen(step == 1 ? GridColor.darker(115) : GridColor);
      painter.drawLine(x, 0, x, height());
    }
    const int x = static_cast<int>(std::lround(xOf(decade)));
    const QString label = frequencyLabel(decade);
    painter.setPen(LabelColor);
    painter.drawText(QPoint(x + 2, height() - 2), label);
  }
}

void SpectrumView::drawLine(QPainter& painter, const std::vector<double>& levels,
                            const QColor& color) const {
  // The shorter list decides, so an empty list of levels draws nothing and a length mismatch reads
  // past neither end.
  const std::size_t count = std::min(levels.size(), m_frequencies.size());
  QPainterPath path;
  bool drawing = false;
  for (std::size_t i = 0; i < count; ++i) {
    // An infinite or NaN level, such as the decibels of silence, breaks the line; the next usable
    // point starts a new piece instead of being joined across the gap.
    if (m_frequencies[i] > m_topFrequency || !std::isfinite(levels[i])) {
      drawing = false;
      continue;
    }
    // Levels beyond the picture are drawn on its edge.
    const double margin = 2.0;
    const QPointF point(xOf(m_frequencies[i]),
                        std::clamp(yOf(levels[i]), -margin, height() + margin));
    if (drawing)
      path.lineTo(point);
    else
      path.moveTo(point);
    drawing = true;
  }
  painter.setPen(QPen(color, 1.5));
  painter.drawPath(path);
}

} // namespace quellora
