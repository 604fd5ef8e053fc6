// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ResponseView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "curve/Rounding.h"
#include "doc/Document.h"
#include "plot/Plot.h"
#include "synth/ChainResponse.h"

namespace quellora {

namespace {

const QColor GridColor(96, 170, 238);
const QColor BarColor(224, 224, 224);
const QColor GridInBarColor(176, 204, 221);
const QColor EdgeGrey(96, 96, 96);

// Decibels of gain per pixel column: the amplitude curve moves the bar end
// by 2.5 pixels per dB, a filter's log10 |H|^2 (a tenth of its dB) by 5.
constexpr double AmplitudePixelsPerDb = 2.5;
constexpr double ResponsePixels = 5.0;
// Grid lines at round frequencies; those whose row lies in the picture are
// drawn and labelled.
constexpr std::array<double, 10> GridFrequencies = {20.0,   50.0,   100.0,  200.0,   500.0,
                                                    1000.0, 2000.0, 5000.0, 10000.0, 20000.0};
// Decibel steps of the level axis's labels, the finest whose labels do not
// crowd each other taken.
constexpr std::array<double, 6> DecibelSteps = {10.0, 20.0, 30.0, 60.0, 120.0, 240.0};
constexpr int LabelGap = 4;  // pixels at least between two dB labels
constexpr int TickSpace = 2; // from a dB label's tick to its text
constexpr int TickLength = 4;
constexpr int LabelPixelSize = 10; // the labels' font size

// Columns far outside any picture still convert to int safely; a response
// that is not a number (an infinite numerator over an infinite denominator)
// lands on the picture's edge.
int column(double x) {
  if (std::isnan(x))
    return 0;
  return static_cast<int>(std::clamp(x, -1.0e6, 1.0e6));
}
int floorColumn(double x) {
  return column(std::floor(std::clamp(x, -1.0e6, 1.0e6)));
}
int roundColumn(double x) {
  return column(roundHalfEven(std::clamp(x, -1.0e6, 1.0e6)));
}

// Fractional part of X in [0, 1).
double fraction(double x) {
  double r = x - std::trunc(x);
  if (r < 0)
    r += 1;
  return r;
}

QColor grey(int x) {
  x = std::clamp(x, 0, 255);
  return QColor(x, x, x);
}

void setPixel(QImage& image, int x, int y, const QColor& color) {
  if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
    reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color.rgb();
}

// The row from column X0 towards X1 (X1 itself excluded), clipped.
void horizontalLine(QImage& image, int x0, int x1, int y, const QColor& color) {
  if (y < 0 || y >= image.height() || x0 == x1)
    return;
  int from = x0 < x1 ? x0 : x1 + 1;
  int to = x0 < x1 ? x1 - 1 : x0;
  from = std::max(from, 0);
  to = std::min(to, image.width() - 1);
  QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
  for (int x = from; x <= to; ++x)
    row[x] = color.rgb();
}

// A straight line from (X0, Y0) to (X1, Y1), the end point excluded.
void line(QImage& image, int x0, int y0, int x1, int y1, const QColor& color) {
  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx - dy;
  int x = x0, y = y0;
  while (x != x1 || y != y1) {
    setPixel(image, x, y, color);
    const int e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x += sx;
    }
    if (e2 < dx) {
      err += dx;
      y += sy;
    }
  }
}

// x of the bar end at frequency F: amplitude and every filter of the list,
// added one filter at a time.
double barEnd(const ChainResponse& response, int centre, double f) {
  double x = response.amplitude * AmplitudePixelsPerDb + centre;
  for (const SectionResponse& filter : response.filters)
    x += ResponsePixels * filter.at(f);
  return x;
}

QFont labelFont() {
  QFont font;
  font.setPixelSize(LabelPixelSize);
  return font;
}

bool inPicture(int y, int h) {
  return y >= 0 && y < h;
}

void drawGridLines(QImage& image, int h) {
  for (const double f : GridFrequencies)
    if (const int y = responseRow(f, h); inPicture(y, h))
      horizontalLine(image, 0, image.width(), y, GridColor);
}

void drawBars(QImage& image, const ChainResponse& response, int centre) {
  const int h = image.height();
  for (int s = 1; s <= h; ++s) {
    const int y = h - s;
    const double x = barEnd(response, centre, responseFrequency(s, h));
    const int end = floorColumn(x);
    horizontalLine(image, -1, end, y, BarColor);
    const double r = fraction(x);
    setPixel(image, end, y, grey(roundHalfEvenToInt(r * 128) + 96));
    setPixel(image, end + 1, y, grey(255 - roundHalfEvenToInt(r * 160)));
  }
}

void drawGridLinesInBars(QImage& image, const ChainResponse& response, int centre) {
  const int h = image.height();
  for (const double f : GridFrequencies) {
    const int y = responseRow(f, h);
    if (!inPicture(y, h))
      continue;
    const double x = barEnd(response, centre, responseFrequency(h - y, h));
    const int end = floorColumn(x);
    horizontalLine(image, 0, end, y, GridInBarColor);
    const double r = fraction(x);
    setPixel(image, end, y, mixColor(GridInBarColor, EdgeGrey, 1 - r));
    setPixel(image, end + 1, y, mixColor(GridColor, EdgeGrey, r));
  }
}

void drawLabels(QImage& image) {
  QPainter painter(&image);
  const QFont font = labelFont();
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font);
  const int h = image.height();
  for (const ResponseLabel& label : responseLabels(image.width(), h)) {
    const int left = label.tick >= 0 ? label.tick + TickSpace : label.box.left();
    painter.drawText(QPoint(left, label.box.top() + metrics.ascent()), label.text);
    if (label.tick >= 0)
      for (int y = h - TickLength; y < h; ++y)
        setPixel(image, label.tick, y, GridColor);
  }
}

bool overlaps(const QRect& box, const std::vector<ResponseLabel>& labels) {
  return std::any_of(labels.begin(), labels.end(),
                     [&box](const ResponseLabel& l) { return l.box.intersects(box); });
}

// Right-aligned one pixel inside the right border, the top at the line's row;
// a label that would cover the one above it is left out.
void addFrequencyLabels(int w, int h, const QFontMetrics& metrics,
                        std::vector<ResponseLabel>& labels) {
  for (auto f = GridFrequencies.rbegin(); f != GridFrequencies.rend(); ++f) {
    const int y = responseRow(*f, h);
    if (!inPicture(y, h))
      continue;
    const QString text = frequencyLabel(*f);
    const int width = metrics.horizontalAdvance(text);
    const QRect box(w - width - 1, y, width, metrics.height());
    if (!overlaps(box, labels))
      labels.push_back({text, box});
  }
}

// The labels of the levels at multiples of Step that fit whole into a
// picture W x H, along its bottom edge: a tick at the level's column, the
// text beside it to the right (clear of a bar ending exactly there).
std::vector<ResponseLabel> decibelLabelsEvery(double step, int w, int h,
                                              const QFontMetrics& metrics) {
  constexpr double pixelsPerDb = ResponsePixels / 10.0;
  const int centre = w / 2;
  const double reach = centre / pixelsPerDb;
  const int top = h - metrics.height();
  std::vector<ResponseLabel> labels;
  for (double db = -std::floor(reach / step) * step; db <= reach; db += step) {
    const QString text = decibelLabel(db);
    const int width = metrics.horizontalAdvance(text);
    const int column = centre + roundHalfEvenToInt(db * pixelsPerDb);
    const QRect box(column, top, TickSpace + width, metrics.height());
    if (box.left() >= 0 && box.right() < w && top >= 0)
      labels.push_back({text, box, column});
  }
  return labels;
}

// The finest step whose labels keep LabelGap between them, clear of the
// frequency labels.
void addDecibelLabels(int w, int h, const QFontMetrics& metrics,
                      std::vector<ResponseLabel>& labels) {
  std::vector<ResponseLabel> levels;
  for (const double step : DecibelSteps) {
    levels = decibelLabelsEvery(step, w, h, metrics);
    int widest = 0;
    for (const ResponseLabel& level : levels)
      widest = std::max(widest, level.box.width());
    if (step * ResponsePixels / 10.0 >= widest + LabelGap)
      break;
  }
  for (const ResponseLabel& level : levels)
    if (!overlaps(level.box, labels))
      labels.push_back(level);
}

void drawSelectedFilter(QImage& image, const SectionResponse& filter, std::int32_t filterColor,
                        int centre) {
  const int h = image.height();
  const QColor color = colorToQColor(filterColor);
  double previous = 0;
  for (int s = 1; s <= h; ++s) {
    const int y = h - s;
    const double x = ResponsePixels * filter.at(responseFrequency(s, h)) + centre;
    if (s == 1)
      previous = x;
    line(image, roundColumn(previous), y + 1, roundColumn(x), y, color);
    setPixel(image, roundColumn(x), y, color);
    previous = x;
  }
}

void copyPixels(const QImage& from, const QRect& box, QImage& to) {
  const QRect inside = box.intersected(to.rect());
  QPainter painter(&to);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(inside.topLeft(), from, inside);
}

} // namespace

QRect ResponseLabel::textBox() const {
  return tick >= 0 ? box.adjusted(TickSpace, 0, 0, 0) : box;
}

int responseRow(double f, int h) {
  return h - roundHalfEvenToInt(h * std::log(f / 20.0) / std::log(1000.0));
}

double responseFrequency(int s, int h) {
  return 20.0 * std::pow(1000.0, static_cast<double>(s) / h);
}

QString frequencyLabel(double f) {
  const bool kilo = f >= 1000.0;
  QString text = QString::number(kilo ? f / 1000.0 : f, 'f', 2);
  while (text.endsWith('0'))
    text.chop(1);
  if (text.endsWith('.'))
    text.chop(1);
  return kilo ? text + "k" : text;
}

QString decibelLabel(double db) {
  if (db == 0.0)
    return "0 dB";
  return (db > 0 ? "+" : "") + QString::number(db, 'g', 6);
}

std::vector<ResponseLabel> responseLabels(int w, int h) {
  const QFontMetrics metrics(labelFont());
  std::vector<ResponseLabel> labels;
  addFrequencyLabels(w, h, metrics, labels);
  addDecibelLabels(w, h, metrics, labels);
  return labels;
}

void drawResponse(MemBmp& surface, const Document& document, int selectedFilter, double time) {
  if (!surface.hasCanvas())
    return;
  QImage& image = surface.canvas();
  image.fill(Qt::white);
  const ChainResponse response = chainResponseAt(document.filters(), document.ampFilter(), time);
  const int centre = image.width() / 2;

  drawGridLines(image, image.height());
  if (!response.filters.empty()) {
    drawBars(image, response, centre);
    drawGridLinesInBars(image, response, centre);
    drawLabels(image);
  }
  if (selectedFilter >= 0 && selectedFilter < document.filterCount()) {
    // The line passes behind the labels' texts, which stay readable.
    const QImage beneath = image.copy();
    drawSelectedFilter(image, response.filters[selectedFilter],
                       document.filter(selectedFilter).color(), centre);
    for (const ResponseLabel& label : responseLabels(image.width(), image.height()))
      copyPixels(beneath, label.textBox(), image);
  }
}

ResponseView::ResponseView(QWidget* parent) : QWidget(parent), m_surface(0, 0) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResponseView::draw(const Document& document, int selectedFilter, double time) {
  if (m_surface.width() != width() || m_surface.height() != height())
    m_surface.setSize(width(), height());
  drawResponse(m_surface, document, selectedFilter, time);
  update();
}

void ResponseView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (m_surface.hasCanvas())
    painter.drawImage(0, 0, m_surface.canvas());
  // Whatever the picture does not cover until it is drawn again stays white.
  const QRegion rest =
      QRegion(event->rect()) - QRegion(0, 0, m_surface.width(), m_surface.height());
  for (const QRect& r : rest)
    painter.fillRect(r, Qt::white);
}

void ResponseView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

} // namespace quellora
