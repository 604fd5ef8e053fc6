// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time-frequency map's picture: a column per pixel of the plots' time
// axis, a row per pixel of a logarithmic frequency axis from 20 Hz up, each
// cell coloured by its level (viridis). It shows the predicted map, the
// analysed spectrogram of a render or their difference, and a recording's
// spectrogram (laid from time 0) or it less the prediction or the analysis;
// the time cursor, the playback position and a loop region are drawn
// across it, the frequencies are labelled in the left margin, and the level
// under the pointer is reported. A press (and a drag) chooses the cursor time.

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>
#include <vector>

#include "doc/Spectrogram.h"
#include "doc/TimeFrequencyMap.h"
#include "plot/Axis.h"
#include "plot/ColorMap.h"

namespace quellora {

// The order is that of the strip's mode box; the recording's modes come
// last, offered while a recording is loaded.
enum class MapMode {
  Predicted,
  Analysed,
  Difference,
  Recording,
  RecordingLessPredicted,
  RecordingLessAnalysed
};
// A mode that shows levels less other levels, in diverging colours.
bool isDifferenceMode(MapMode mode);

// The grey of cells without a level (outside an analysed span).
inline constexpr QRgb MapNoDataColor = 0xFF808080;

// The picture of Image under Scale, one pixel per cell; cells without a
// level (naN) take noData.
QImage mapPicture(const MapImage& image, const ColorScale& scale, QRgb noData);

class FrequencyMapView : public QWidget {
  Q_OBJECT

public:
  explicit FrequencyMapView(QWidget* parent = nullptr);

  // Column X of the map (0 at areaLeft in this widget, areaWidth columns)
  // shows the time pos + X / scale: the plots' time axis.
  void setTimeAxis(double pos, double scale, int areaLeft, int areaWidth);
  const Axis& timeAxis() const { return m_timeAxis; }
  // The map's cells in widget pixels.
  QRect mapArea() const;
  // The time of each column and the frequency axis of the rows now shown.
  std::vector<double> columnTimes() const;
  MapFrequencies frequencyAxis() const;
  void setSampleRate(double rate);

  // The predicted map for the present columns and rows, with its picture
  // under scale already made (off the window's thread).
  void setPredicted(MapImage image, QImage picture, const ColorScale& scale);
  const std::optional<MapImage>& predicted() const { return m_predicted; }
  void clearPredicted();
  // The analysis of a render; none clears it.
  void setAnalysed(std::optional<Spectrogram> analysed);
  const std::optional<Spectrogram>& analysed() const { return m_analysed.spectrogram; }

  // A recording's spectrogram, laid from time 0; none clears it.
  void setRecording(std::optional<Spectrogram> recording);
  const std::optional<Spectrogram>& recording() const { return m_recording.spectrogram; }

  // The analysis was made before the document's last edit; the maps that
  // show it say so until the next analysis.
  void setAnalysisStale(bool stale);
  bool isAnalysisStale() const { return m_analysisStale; }
  // The caption drawn over the map now, empty when none.
  QString staleCaption() const;

  void setMode(MapMode mode);
  MapMode mode() const { return m_mode; }
  // The colours span this many dB below the predicted map's maximum (a
  // fifth of it either side of 0 dB for the difference).
  void setRange(double decibels);
  double range() const { return m_range; }
  // The scale the picture is coloured with now.
  ColorScale colorScale() const;
  // The scale of a level map whose maximum is max.
  ColorScale levelScale(std::optional<float> max) const;

  void setCursorTime(double time);
  double cursorTime() const { return m_cursorTime; }
  void setPlaybackTime(std::optional<double> time);
  std::optional<double> playbackTime() const { return m_playbackTime; }
  // The loop region, shaded; none removes it.
  void setLoopRegion(std::optional<std::pair<double, double>> region);
  std::optional<std::pair<double, double>> loopRegion() const { return m_loopRegion; }

  // What the map says at a point of the widget: time, frequency and the
  // levels shown; empty outside the map.
  QString textAt(const QPoint& point) const;

  QSize sizeHint() const override { return {600, 120}; }
  QSize minimumSizeHint() const override { return {100, 40}; }

signals:
  // The user pressed or dragged in the map: the time cursor goes to time.
  void cursorTimeChosen(double time);
  // The wheel turned by steps whole notches (positive away from the user)
  // over the map at time: the plots zoom their time axis there.
  void wheelTurned(double time, int steps);
  // The text at the pointer changed (empty when it left the map).
  void hoverTextChanged(const QString& text);
  // The columns or rows changed: the map must be computed again.
  void gridChanged();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  void rebuildPicture();
  void drawFrequencyAxis(QPainter& painter) const;
  void drawTimeLine(QPainter& painter, double time, const QColor& color) const;
  void drawLoopRegion(QPainter& painter) const;
  void drawStaleCaption(QPainter& painter) const;
  // A spectrogram with its levels at the columns and rows last asked for.
  struct Sampled {
    explicit Sampled(std::optional<Spectrogram> s = std::nullopt)
        : spectrogram(std::move(s)), max(spectrogram ? maxLevel(spectrogram->db) : std::nullopt) {}
    std::optional<Spectrogram> spectrogram;
    std::optional<float> max; // its largest level, for the colour scale
    std::optional<MapImage> image;
    std::vector<double> times;
  };
  // Sampled's levels at the present columns and rows (cached).
  const MapImage& sampledImage(Sampled& sampled);
  // The picture of the levels of Minuend less those of Subtrahend, blank
  // when their grids differ.
  QImage differencePicture(MapImage minuend, const MapImage& subtrahend,
                           const ColorScale& scale) const;
  void chooseCursorAt(int x);

  Axis m_timeAxis{nullptr, AxisKind::Time};
  int m_areaLeft = 44;
  int m_areaWidth = 0;
  double m_sampleRate = 44100.0;
  MapMode m_mode = MapMode::Predicted;
  double m_range = 60.0;
  std::optional<MapImage> m_predicted;
  QImage m_predictedPicture;
  std::optional<float> m_predictedMax;
  ColorScale m_predictedScale;
  Sampled m_analysed;
  Sampled m_recording;
  QImage m_picture; // what is drawn
  double m_cursorTime = 0.0;
  std::optional<double> m_playbackTime;
  std::optional<std::pair<double, double>> m_loopRegion;
  bool m_analysisStale = false;
  bool m_choosing = false; // a press in the map moves the cursor until release
  int m_wheelRest = 0;     // wheel angle short of a whole notch
};

} // namespace quellora
