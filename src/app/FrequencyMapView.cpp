// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FrequencyMapView.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <cmath>

#include "app/ResponseView.h"
#include "curve/TimeText.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// The two margins leave room for the frame, which paintEvent() draws one pixel outside the map
// area.
constexpr int TopMargin = 2;
constexpr int BottomMargin = 2;
constexpr int TickLength = 3;
// The difference's colours span a fifth of the level range either side of
// 0 dB: ±12 dB for the default 60 dB.
constexpr double DifferenceShare = 0.2;
const QColor CursorColor(255, 255, 255);
const QColor PlaybackColor(255, 64, 64);
// The low alpha of 56 lets the map's colours show through the shaded loop.
const QColor LoopShade(255, 255, 255, 56);
const QColor StaleCaptionBack(0, 0, 0, 176);
const QColor StaleCaptionText(255, 220, 96);

// Labelled frequencies: 1, 2 and 5 of every decade.
const double LabelledFrequencies[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};

// NaN marks a point without a level. It carries through a subtraction, so a difference with one
// side missing also reads "no level".
QString levelText(double db) {
  return std::isnan(db) ? QString("no level") : QString("%1 dB").arg(db, 0, 'f', 1);
}

} // namespace

// Colours a map pixel by pixel, column c and row r becoming pixel (c, r). A map without columns or
// rows gives a null picture, which the callers treat as nothing to draw.
QImage mapPicture(const MapImage& image, const ColorScale& scale, QRgb noData) {
  QImage picture(image.columns, image.rows, QImage::Format_RGB32);
  if (picture.isNull())
    return picture;
  for (int r = 0; r < image.rows; ++r) {
    auto* line = reinterpret_cast<QRgb*>(picture.scanLine(r));
    for (int c = 0; c < image.columns; ++c) {
      const float v = image.at(c, r);
      // NaN is sorted out before the scale sees it. Format_RGB32 expects the top byte to be 0xFF,
      // hence the OR.
      line[c] = std::isnan(v) ? noData : (0xFF000000u | scale.colorOf(v));
    }
  }
  return picture;
}

FrequencyMapView::FrequencyMapView(QWidget* parent) : QWidget(parent) {
  setObjectName("frequencyMapView");
  // Qt no longer clears the background before a paint, so paintEvent() has to fill the whole
  // widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves would arrive only while a button is held and the hover text would not
  // follow the pointer.
  setMouseTracking(true);
  m_timeAxis.setScale(100.0);
}

// Takes over the place and scale of the plots' time axis, areaLeft being in this widget's pixels.
// An unchanged axis returns early, so repeated calls cause neither a repaint nor another
// gridChanged().
void FrequencyMapView::setTimeAxis(double pos, double scale, int areaLeft, int areaWidth) {
  areaWidth = std::max(areaWidth, 0);
  if (pos == m_timeAxis.pos() && scale == m_timeAxis.scale() && areaLeft == m_areaLeft &&
      areaWidth == m_areaWidth)
    return;
  m_timeAxis.setPos(pos);
  m_timeAxis.setScale(scale);
  m_timeAxis.setSize(areaWidth);
  m_areaLeft = areaLeft;
  m_areaWidth = areaWidth;
  // The other modes resample a spectrogram at the new column times. The predicted map has no such
  // source here; it changes when setPredicted() delivers another.
  if (m_mode != MapMode::Predicted)
    rebuildPicture();
  update();
  emit gridChanged();
}

// The map's rectangle in widget coordinates, cut at the widget's right edge and never of negative
// size. With the area at 60 and 800 wide in a widget 700 wide, the map is 640 wide.
QRect FrequencyMapView::mapArea() const {
  return {m_areaLeft, TopMargin, std::max(std::min(m_areaWidth, width() - m_areaLeft), 0),
          std::max(height() - TopMargin - BottomMargin, 0)};
}

// One time per pixel column, with x counted from the map's left edge and not the widget's.
std::vector<double> FrequencyMapView::columnTimes() const {
  std::vector<double> times;
  const int columns = mapArea().width();
  times.reserve(static_cast<std::size_t>(columns));
  for (int x = 0; x < columns; ++x)
    times.push_back(m_timeAxis.xToValue(x));
  return times;
}

MapFrequencies FrequencyMapView::frequencyAxis() const {
  return mapFrequencies(mapArea().height(), m_sampleRate);
}

void FrequencyMapView::setSampleRate(double rate) {
  if (rate == m_sampleRate)
    return;
  m_sampleRate = rate;
  emit gridChanged();
}

// Keeps the levels beside the finished picture: the picture serves while its scale is still the
// current one, the levels serve recolouring, differences and the readout. The maximum has to be
// set before rebuildPicture(), which derives the colour scale from it.
void FrequencyMapView::setPredicted(MapImage image, QImage picture, const ColorScale& scale) {
  m_predicted = std::move(image);
  m_predictedMax = m_predicted->max();
  m_predictedPicture = std::move(picture);
  m_predictedScale = scale;
  rebuildPicture();
  update();
}

// The old maximum may stay behind, as colorScale() reads it only while a predicted map is present.
void FrequencyMapView::clearPredicted() {
  m_predicted.reset();
  m_predictedPicture = QImage();
  rebuildPicture();
  update();
}

// Replacing the whole Sampled drops the image cached for the former spectrogram together with its
// column times. An empty value removes the analysis.
void FrequencyMapView::setAnalysed(std::optional<Spectrogram> analysed) {
  m_analysed = Sampled(std::move(analysed));
  rebuildPicture();
  update();
}

void FrequencyMapView::setRecording(std::optional<Spectrogram> recording) {
  m_recording = Sampled(std::move(recording));
  rebuildPicture();
  update();
}

void FrequencyMapView::setMode(MapMode mode) {
  if (mode == m_mode)
    return;
  m_mode = mode;
  rebuildPicture();
  update();
}

void FrequencyMapView::setRange(double decibels) {
  // Written as a negation so that NaN is refused along with zero and negative ranges.
  if (decibels == m_range || !(decibels > 0))
    return;
  m_range = decibels;
  // The picture is coloured again here; later maps come coloured so.
  rebuildPicture();
  update();
}

// The scale ends at the loudest level and reaches down by the range: a maximum of -10 dB with a
// range of 60 dB gives -70 to -10 dB. Without a maximum the top is 0 dB.
ColorScale FrequencyMapView::levelScale(std::optional<float> max) const {
  const double high = max ? *max : 0.0;
  return {high - m_range, high};
}

bool isDifferenceMode(MapMode mode) {
  return mode == MapMode::Difference || mode == MapMode::RecordingLessPredicted ||
         mode == MapMode::RecordingLessAnalysed;
}

// The order of the cases decides which map sets the colours. Differences come first, with a scale
// centred on 0 dB; after them a predicted map sets the scale for the analysis too, so equal levels
// look equal when the mode changes.
ColorScale FrequencyMapView::colorScale() const {
  if (isDifferenceMode(m_mode))
    return {-m_range * DifferenceShare, m_range * DifferenceShare, ColorPalette::Differences};
  // The recording is coloured as the prediction is, so that its colours
  // compare with the design's; beside no prediction by its own levels.
  if (m_mode == MapMode::Recording && m_recording.spectrogram && !m_predicted)
    return levelScale(m_recording.max);
  if (m_predicted)
    return levelScale(m_predictedMax);
  if (m_analysed.spectrogram)
    return levelScale(m_analysed.max);
  return levelScale(std::nullopt);
}

// Returns the spectrogram's levels on the current pixel grid, sampling again when there is no
// image yet, or the column times or the row count differ. A change of mode or range can thus reuse
// the levels. The spectrogram must be present, as it is dereferenced unchecked.
const MapImage& FrequencyMapView::sampledImage(Sampled& sampled) {
  std::vector<double> times = columnTimes();
  const MapFrequencies axis = frequencyAxis();
  if (!sampled.image || times != sampled.times || sampled.image->rows != axis.rows) {
    sampled.image = sampleSpectrogram(*sampled.spectrogram, times, axis);
    // Moved only after the sampling above has read them.
    sampled.times = std::move(times);
  }
  return *sampled.image;
}

// The minuend is taken by value because the subtraction overwrites it; the image cached in a
// Sampled stays intact. Where either side is NaN the result is NaN and gets the no-data colour.
QImage FrequencyMapView::differencePicture(MapImage minuend, const MapImage& subtrahend,
                                           const ColorScale& scale) const {
  // A predicted map may still belong to an earlier grid, and then there is no picture rather than
  // a read past the end.
  if (minuend.db.size() != subtrahend.db.size())
    return {};
  for (std::size_t i = 0; i < minuend.db.size(); ++i)
    minuend.db[i] -= subtrahend.db[i];
  return mapPicture(minuend, scale, MapNoDataColor);
}

// Derives m_picture from the mode, the range and the maps, so a setter that changes one of these
// calls it before update(). When a map the mode needs is absent the picture becomes null, and
// paintEvent() leaves the area in the no-data colour.
void FrequencyMapView::rebuildPicture() {
  const ColorScale scale = colorScale();
  const bool analysed = m_analysed.spectrogram.has_value();
  const bool recording = m_recording.spectrogram.has_value();
  switch (m_mode) {
  case MapMode::Predicted:
    // The delivered picture is reused if it was coloured with the same ends; otherwise, as after a
    // change of range, the stored levels are coloured again.
    if (m_predicted && m_predictedScale.low == scale.low && m_predictedScale.high == scale.high)
      m_picture = m_predictedPicture;
    else
      m_picture = m_predicted ? mapPicture(*m_predicted, scale, MapNoDataColor) : QImage();
    return;
  case MapMode::Analysed:
    m_picture = analysed ? mapPicture(sampledImage(m_analysed), scale, MapNoDataColor) : QImage();
    return;
  case MapMode::Recording:
    m_picture = recording ? mapPicture(sampledImage(m_recording), scale, MapNoDataColor) : QImage();
    return;
  case MapMode::Difference:
    m_picture = analysed && m_predicted
                    ? differencePicture(sampledImage(m_analysed), *m_predicted, scale)
                    : QImage();
    return;
  case MapMode::RecordingLessPredicted:
    m_picture = recording && m_predicted
                    ? differencePicture(sampledImage(m_recording), *m_predicted, scale)
                    : QImage();
    return;
  case MapMode::RecordingLessAnalysed:
    // Both images are sampled on the same columns and rows, so their sizes agree. They live in
    // separate Sampled objects, so sampling one leaves the other's reference valid.
    m_picture = recording && analysed
                    ? differencePicture(sampledImage(m_recording), sampledImage(m_analysed), scale)
                    : QImage();
    return;
  }
}

// The time lines and the loop shade are painted over the picture, so moving them needs a repaint
// but no rebuild.
void FrequencyMapView::setCursorTime(double time) {
  if (time == m_cursorTime)
    return;
  m_cursorTime = time;
  update();
}

void FrequencyMapView::setPlaybackTime(std::optional<double> time) {
  if (time == m_playbackTime)
    return;
  m_playbackTime = time;
  update();
}

void FrequencyMapView::setLoopRegion(std::optional<std::pair<double, double>> region) {
  if (region == m_loopRegion)
    return;
  m_loopRegion = region;
  update();
}

// Builds the readout for a point in widget coordinates, empty outside the map. Predicted levels
// come from the pixel map, analysed and recorded ones straight from their spectrograms at the
// point's time and frequency. If the mode's maps are incomplete, time and frequency stand alone.
QString FrequencyMapView::textAt(const QPoint& point) const {
  const QRect area = mapArea();
  if (!area.contains(point))
    return {};
  const int column = point.x() - area.left();
  const int row = point.y() - area.top();
  const double time = m_timeAxis.xToValue(column);
  const double frequency = frequencyAxis().frequency(row);
  QString text = QString("%1  %2 Hz")
                     .arg(QString::fromStdString(formatTime(time)))
                     .arg(frequency < 100 ? QString::number(frequency, 'f', 1)
                                          : QString::number(std::lround(frequency)));
  // The predicted map can be smaller than the present area while the grid has moved on, so the
  // column and row are checked against the map itself.
  const bool hasPredicted = m_predicted && column < m_predicted->columns && row < m_predicted->rows;
  const double predicted = hasPredicted ? m_predicted->at(column, row) : std::nan("");
  const auto levelOf = [time, frequency](const Sampled& sampled) {
    return sampled.spectrogram ? sampled.spectrogram->levelAt(time, frequency)
                               : static_cast<float>(std::nan(""));
  };
  const double analysed = levelOf(m_analysed);
  const double recorded = levelOf(m_recording);
  const bool hasAnalysed = m_analysed.spectrogram.has_value();
  const bool hasRecording = m_recording.spectrogram.has_value();
  // Levels of -20 and -26.5 dB give a difference of 6.5 dB, the first less the second.
  const auto difference = [&text](const char* first, double a, const char* second, double b) {
    return text + QString("  %1 %2, %3 %4, difference %5")
                      .arg(first, levelText(a), second, levelText(b), levelText(a - b));
  };
  switch (m_mode) {
  case MapMode::Predicted:
    return hasPredicted ? text + "  " + levelText(predicted) : text;
  case MapMode::Analysed:
    return hasAnalysed ? text + "  analysed " + levelText(analysed) : text;
  case MapMode::Recording:
    return hasRecording ? text + "  recording " + levelText(recorded) : text;
  case MapMode::Difference:
    return hasPredicted && hasAnalysed ? difference("analysed", analysed, "predicted", predicted)
                                       : text;
  case MapMode::RecordingLessPredicted:
    return hasPredicted && hasRecording ? difference("recording", recorded, "predicted", predicted)
                                        : text;
  case MapMode::RecordingLessAnalysed:
    return hasAnalysed && hasRecording ? difference("recording", recorded, "analysed", analysed)
                                       : text;
  }
  return text;
}

// Paints from back to front: background, map, loop shade, cursor, playback line, caption, then
// frame and frequency axis.
void FrequencyMapView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const QRect area = mapArea();
  painter.fillRect(area, QColor(MapNoDataColor));
  // The source rectangle has the area's size, so the picture is drawn unscaled: a larger one is
  // cut, a smaller one leaves no-data colour beside it.
  if (!m_picture.isNull())
    painter.drawImage(area.topLeft(), m_picture, QRect(0, 0, area.width(), area.height()));
  painter.setClipRect(area);
  drawLoopRegion(painter);
  drawTimeLine(painter, m_cursorTime, CursorColor);
  if (m_playbackTime)
    drawTimeLine(painter, *m_playbackTime, PlaybackColor);
  drawStaleCaption(painter);
  // The frame and the axis labels lie outside the map area and would be clipped away.
  painter.setClipping(false);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(-1, -1, 0, 0));
  drawFrequencyAxis(painter);
}

void FrequencyMapView::drawTimeLine(QPainter& painter, double time, const QColor& color) const {
  const int x = m_timeAxis.valueToX(time);
  const QRect area = mapArea();
  // A time outside the visible range is dropped, not clamped, so no line sticks to the edge.
  if (x < 0 || x >= area.width())
    return;
  painter.fillRect(area.left() + x, area.top(), 1, area.height(), color);
}

void FrequencyMapView::setAnalysisStale(bool stale) {
  if (stale == m_analysisStale)
    return;
  m_analysisStale = stale;
  update();
}

// Empty unless the mode shown draws on the analysis, there is one, and it was marked stale.
QString FrequencyMapView::staleCaption() const {
  const bool showsAnalysis = m_mode == MapMode::Analysed || m_mode == MapMode::Difference ||
                             m_mode == MapMode::RecordingLessAnalysed;
  if (!m_analysisStale || !m_analysed.spectrogram || !showsAnalysis)
    return {};
  return "Analysed before the last edit: press Analyse to bring it up to date";
}

void FrequencyMapView::drawStaleCaption(QPainter& painter) const {
  // Over the map's top left, on a dark box: the colours beneath are any.
  const QString caption = staleCaption();
  if (caption.isEmpty())
    return;
  const QRect area = mapArea();
  const QFontMetrics metrics(painter.font());
  // The box sits 4 pixels inside the corner and leaves 4 pixels beside the text and 2 above and
  // below it.
  const QRect box(area.left() + 4, area.top() + 4, metrics.horizontalAdvance(caption) + 8,
                  metrics.height() + 4);
  painter.fillRect(box, StaleCaptionBack);
  painter.setPen(StaleCaptionText);
  painter.drawText(box, Qt::AlignCenter, caption);
}

void FrequencyMapView::drawLoopRegion(QPainter& painter) const {
  if (!m_loopRegion)
    return;
  const QRect area = mapArea();
  // Clamping both ends shades the visible part of a region. In an area 800 wide, pixels -50 to 200
  // become 0 to 200, while 900 to 1000 collapse to 800 and 800 and nothing is drawn.
  const int from = std::clamp(m_timeAxis.valueToX(m_loopRegion->first), 0, area.width());
  const int to = std::clamp(m_timeAxis.valueToX(m_loopRegion->second), 0, area.width());
  if (to > from)
    painter.fillRect(area.left() + from, area.top(), to - from, area.height(), LoopShade);
}

// Works through the ascending frequencies from the bottom of the map upwards, so the lower label
// wins where two would overlap.
void FrequencyMapView::drawFrequencyAxis(QPainter& painter) const {
  const QRect area = mapArea();
  const MapFrequencies axis = frequencyAxis();
  QFont font = painter.font();
  font.setPixelSize(9);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  // Starts one label height below the area, so that the lowest label has room.
  int lastTop = area.bottom() + metrics.height();
  for (const double frequency : LabelledFrequencies) {
    // The small tolerance keeps a label that sits on the axis' upper end from being lost to
    // rounding.
    if (frequency > axis.high * 1.0001)
      break;
    const int y = area.top() + static_cast<int>(std::lround(axis.rowOf(frequency)));
    // Drawn before the overlap test, so a frequency whose label is left out still has its tick.
    painter.drawLine(area.left() - 1 - TickLength, y, area.left() - 2, y);
    const QString label = frequencyLabel(frequency);
    const int top = std::clamp(y - metrics.height() / 2, 0, height() - metrics.height());
    // Labels too close to the one below are left out.
    if (top + metrics.height() > lastTop)
      continue;
    painter.drawText(QRect(0, top, area.left() - TickLength - 3, metrics.height()),
                     Qt::AlignRight | Qt::AlignVCenter, label);
    // With labels 11 pixels high, one at y 90 starts at 85, so the next has to start at 74 or
    // higher up.
    lastTop = top;
  }
}

// The height sets the number of map rows and the width can cut columns, so the grid changes even
// if the time axis does not.
void FrequencyMapView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit gridChanged();
}

// A drag past either side chooses the first or last column. The line itself moves only when
// setCursorTime() is called; this just announces the choice.
void FrequencyMapView::chooseCursorAt(int x) {
  const QRect area = mapArea();
  const int column = std::clamp(x - area.left(), 0, std::max(area.width() - 1, 0));
  emit cursorTimeChosen(m_timeAxis.xToValue(column));
}

void FrequencyMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !mapArea().contains(event->position().toPoint())) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Stays set until the left button is released, so a drag goes on choosing after it leaves the
  // map.
  m_choosing = true;
  chooseCursorAt(event->position().toPoint().x());
}

void FrequencyMapView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_choosing)
    chooseCursorAt(point.x());
  // Outside the map the text is empty, which clears the last hover text.
  emit hoverTextChanged(textAt(point));
}

void FrequencyMapView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    m_choosing = false;
  QWidget::mouseReleaseEvent(event);
}

void FrequencyMapView::wheelEvent(QWheelEvent* event) {
  const QPoint point = event->position().toPoint();
  if (!mapArea().contains(point)) {
    // An ignored wheel event passes on to the parent widget.
    event->ignore();
    return;
  }
  const int delta = event->angleDelta().y();
  // A turn the other way starts afresh; fine wheels add up to notches.
  if (m_wheelRest != 0 && (delta > 0) != (m_wheelRest > 0))
    m_wheelRest = 0;
  m_wheelRest += delta;
  // Division truncates toward zero, so both directions behave alike and the rest keeps its sign.
  // Were WheelStep 120, three turns of 50 would give one step and leave 30.
  const int steps = m_wheelRest / Plot::WheelStep;
  m_wheelRest -= steps * Plot::WheelStep;
  event->accept();
  // Sends the time under the pointer, so that a zoom can be centred there.
  if (steps != 0)
    emit wheelTurned(m_timeAxis.xToValue(point.x() - mapArea().left()), steps);
}

void FrequencyMapView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  emit hoverTextChanged(QString());
}

} // namespace quellora
