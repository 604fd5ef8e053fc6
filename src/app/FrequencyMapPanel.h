// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time-frequency map strip under the plots: the map (FrequencyMapView)
// over the plots' time axis, a row of controls (Predicted / Analysed /
// Difference, the level range, the colour legend, Analyse, the readout of
// the point under the pointer) and a grip on its top edge that resizes it.
// A recording loaded beside the document adds its modes: its spectrogram,
// and it less the prediction or the analysis.
// The predicted map is computed off the window's thread from a copy of the
// document: at once and coarse after each change, in full once the changes
// have rested for a moment. Analyse renders the visible time range on a
// worker thread and shows its spectrogram.

#include <QWidget>
#include <optional>
#include <utility>

#include "app/FrequencyMapView.h"
#include "app/MapJobRunner.h"
#include "app/PlotStack.h"
#include "doc/Subscribers.h"

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace quellora {

class Document;

// The colour legend: the colour map from the scale's low end (left) to its
// high end (right), labelled with both.
class MapLegend : public QWidget {
public:
  explicit MapLegend(QWidget* parent = nullptr);
  void setScale(const ColorScale& scale);
  const ColorScale& scale() const { return m_scale; }
  // The labels at the left and the right end.
  QString lowText() const;
  QString highText() const;
  // The colour bar's pixels, left to right.
  QRect barRect() const;
  QSize sizeHint() const override { return {200, 18}; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  ColorScale m_scale;
};

class FrequencyMapPanel : public QWidget {
  Q_OBJECT

public:
  // Changes of the curves rest this long before the map is computed in full.
  static constexpr int RefineDelayMs = 150;
  // A coarse map computes every CoarseStride-th column and row.
  static constexpr int CoarseStride = 4;

  // The document and the plots outlive the panel, which follows the
  // document's notices.
  FrequencyMapPanel(const Document& document, const PlotStack::Plots& plots,
                    QWidget* parent = nullptr);
  ~FrequencyMapPanel() override;

  FrequencyMapView* view() const { return m_view; }
  MapLegend* legend() const { return m_legend; }
  QComboBox* modeBox() const { return m_modeBox; }
  QSpinBox* rangeBox() const { return m_rangeBox; }
  QPushButton* analyseButton() const { return m_analyseButton; }
  // Beside the mode box while a recording is loaded: removes it.
  QToolButton* removeRecordingButton() const { return m_removeRecordingButton; }
  QLabel* readout() const { return m_readout; }
  // View "Time-Frequency Map": checked, the strip shows for a document with
  // filters or beside a recording.
  QAction* showAction() const { return m_showAction; }

  // The document's curves or filters changed: the map follows; an analysis
  // stays for the comparison.
  void documentChanged();
  // Another document is shown (New, Open): the analysis of the last one goes.
  void documentReplaced();
  // Shows the spectrogram of the recording Name beside the document's maps
  // (kept when another document is shown) and offers its modes; a recording
  // loaded before gives way.
  void setRecording(Spectrogram spectrogram, const QString& name);
  void clearRecording();
  bool hasRecording() const { return m_view->recording().has_value(); }
  const QString& recordingName() const { return m_recordingName; }
  // The mode shown, as the mode box chooses it.
  void setMode(MapMode mode);

  // The playback position, drawn across the map; none while stopped.
  void setPlaybackTime(std::optional<double> time);
  // The loop region, shaded across the map; none removes it.
  void setLoopRegion(std::optional<std::pair<double, double>> region);

  // Renders the visible time range and shows its spectrogram; cancels a
  // running analysis instead.
  void analyse();
  void cancelAnalysis();
  bool isAnalysing() const { return m_analysing; }
  // A predicted map is being computed or waits to be (the refine timer
  // included).
  bool isComputing() const;

signals:
  // The user chose a time in the map: the time cursor goes there.
  void cursorTimeChosen(double time);
  // The grip was dragged: the strip would like this height.
  void heightRequested(int height);
  // A predicted map arrived (full: not the coarse pass).
  void predictedShown(bool full);
  // An analysis ended (finished: not cancelled or failed).
  void analysisEnded(bool finished);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void followDocument();
  struct AxisState {
    double pos = 0.0;
    double scale = 0.0;
    int left = 0;
    int width = 0;
    bool operator==(const AxisState&) const = default;
  };

  QWidget* makeControls();
  // A press and drag on the grip asks for another height.
  bool dragGrip(QEvent* event);
  AxisState axisOf(const Plot* plot) const;
  void followPlot(const Plot* plot);
  // Whole wheel steps over the map zoom the followed plot's time axis at
  // time (positive: in).
  void zoomPlotAt(double time, int steps);
  void updateVisibility();
  struct PredictedMap {
    MapImage image;
    QImage picture;
    ColorScale scale;
  };

  // Computes the map now (coarse) and schedules the full one.
  void scheduleMap();
  void requestCoarseMap();
  // No coarse map is awaited any more (a full one or none takes its place).
  void forgetCoarseMap();
  void computeMap(int stride);
  // A map job ended, with its map unless it was stopped.
  void mapFinished(std::optional<PredictedMap> result, bool full, int ticket);
  void showAnalysis(std::optional<Spectrogram> result, const QString& failure, int generation);
  void modeChosen(int index);
  void updateLegend();
  void showReadout(const QString& text);
  // What the readout says of a loaded recording when nothing else is said.
  QString recordingText() const;

  const Document& m_document;
  PlotStack::Plots m_plots;
  std::array<AxisState, PlotStack::PlotCount> m_seenAxes{};
  const Plot* m_followed = nullptr;
  FrequencyMapView* m_view = nullptr;
  MapLegend* m_legend = nullptr;
  QComboBox* m_modeBox = nullptr;
  QSpinBox* m_rangeBox = nullptr;
  QPushButton* m_analyseButton = nullptr;
  QToolButton* m_removeRecordingButton = nullptr;
  QLabel* m_readout = nullptr;
  QWidget* m_grip = nullptr;
  QAction* m_showAction = nullptr;
  QTimer* m_refineTimer = nullptr;
  bool m_mapStale = true;     // the shown map does not describe the document's state
  int m_lastTicket = 0;       // of the last coarse map asked for
  int m_coarseTicket = 0;     // of the coarse map awaited; 0 none
  bool m_coarseAgain = false; // the document changed since that one was asked for
  bool m_analysing = false;
  bool m_editedSinceAnalysis = false; // since the last analysis started
  int m_analysisGeneration = 0;       // an analysis delivers only while this is its own
  int m_gripStartY = 0;
  int m_gripStartHeight = 0;
  QString m_status; // the analysis' progress or result, shown when no point is hovered
  QString m_recordingName;
  std::vector<Subscription> m_subscriptions;
  // Declared last: destroyed first, they stop and join their threads before
  // anything their jobs deliver to goes.
  MapJobRunner m_analysisRunner;
  MapJobRunner m_mapRunner;
};

} // namespace quellora
