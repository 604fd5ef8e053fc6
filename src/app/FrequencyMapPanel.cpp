// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FrequencyMapPanel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "doc/Document.h"
#include "doc/UsableCpus.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// Shows a time–frequency map whose columns line up with the plots. The view gets a predicted map
// computed from the document, an analysis of a render, and a recording handed in from outside. A
// change asks for a coarse map at once and a full one after a pause; both are computed by a runner
// from a copy of the document. Results return to the panel's thread as queued calls, where tickets
// decide whether another coarse map is due and generation numbers whether an analysis may still be
// shown. Plot repaints, seen through an event filter, move the map's time axis and cursor.
constexpr int GripHeight = 5;
constexpr int DefaultRange = 60;
constexpr int MinRange = 10;
constexpr int MaxRange = 200;
constexpr int RangeStep = 10;
constexpr int CoarseThreads = 2;

// The mode box's entries of a recording's modes, after those of the document.
const char* const RecordingModeNames[] = {"Recording", "Recording \u2212 Predicted (dB)",
                                          "Recording \u2212 Analysed (dB)"};
// The value of Recording doubles as the number of modes before it. Box indexes are cast straight
// to MapMode, so the entries must be in the order of the enumerators.
constexpr int DocumentModes = static_cast<int>(MapMode::Recording);

QString decibelText(double db) {
  return QString("%1 dB").arg(db, 0, 'f', 1);
}

} // namespace

// --- Legend ----------------------------------------------------------------------------

MapLegend::MapLegend(QWidget* parent) : QWidget(parent) {
  setObjectName("mapLegend");
  setMinimumWidth(120);
}

void MapLegend::setScale(const ColorScale& scale) {
  m_scale = scale;
  update();
}

QString MapLegend::lowText() const {
  return decibelText(m_scale.low);
}

QString MapLegend::highText() const {
  return decibelText(m_scale.high);
}

QRect MapLegend::barRect() const {
  const QFontMetrics metrics(font());
  // The bar takes what the two texts leave: at a width of 200 with texts of 50 and 40, it starts
  // at 54 and is 102 wide. The limits of 1 keep it from becoming empty in a narrow strip.
  const int low = metrics.horizontalAdvance(lowText()) + 4;
  const int high = metrics.horizontalAdvance(highText()) + 4;
  return {low, 3, std::max(width() - low - high, 1), std::max(height() - 6, 1)};
}

void MapLegend::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bar = barRect();
  const auto& colors = m_scale.colors();
  for (int x = 0; x < bar.width(); ++x) {
    // Spreads the colour table over the bar, so that the first column gets the first colour and
    // the last column the last one. A bar one pixel wide would divide by zero and takes index 0.
    const int index = bar.width() > 1 ? x * (ColorMapSize - 1) / (bar.width() - 1) : 0;
    painter.fillRect(bar.left() + x, bar.top(), 1, bar.height(), QColor::fromRgb(colors[index]));
  }
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(0, 0, bar.left() - 2, height()), Qt::AlignRight | Qt::AlignVCenter,
                   lowText());
  // QRect::right() is the last column inside the bar, so + 3 leaves a gap of two pixels, as on the
  // left.
  painter.drawText(QRect(bar.right() + 3, 0, width() - bar.right() - 3, height()),
                   Qt::AlignLeft | Qt::AlignVCenter, highText());
}

// --- Panel -----------------------------------------------------------------------------

FrequencyMapPanel::FrequencyMapPanel(const Document& document, const PlotStack::Plots& plots,
                                     QWidget* parent)
    : QWidget(parent), m_document(document), m_plots(plots) {
  setObjectName("frequencyMapPanel");
  m_grip = new QWidget(this);
  m_grip->setObjectName("frequencyMapGrip");
  m_grip->setFixedHeight(GripHeight);
  m_grip->setCursor(Qt::SizeVerCursor);
  // Mouse events of the grip arrive in eventFilter, which passes them to dragGrip.
  m_grip->installEventFilter(this);
  m_view = new FrequencyMapView(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_grip);
  layout->addWidget(makeControls());
  layout->addWidget(m_view, 1);

  m_showAction = new QAction(QString::fromUtf8("Time\u2013&Frequency Map"), this);
  m_showAction->setCheckable(true);
  m_showAction->setChecked(true);
  connect(m_showAction, &QAction::toggled, this, &FrequencyMapPanel::updateVisibility);

  m_refineTimer = new QTimer(this);
  // Starting the timer again restarts its wait, so a run of changes ends in one full map, after
  // the last of them.
  m_refineTimer->setSingleShot(true);
  m_refineTimer->setInterval(RefineDelayMs);
  connect(m_refineTimer, &QTimer::timeout, this, [this] { computeMap(1); });

  connect(m_view, &FrequencyMapView::gridChanged, this, &FrequencyMapPanel::scheduleMap);
  // A time chosen in the map is drawn there directly and also passed on as the panel's own signal.
  connect(m_view, &FrequencyMapView::cursorTimeChosen, m_view, &FrequencyMapView::setCursorTime);
  connect(m_view, &FrequencyMapView::cursorTimeChosen, this, &FrequencyMapPanel::cursorTimeChosen);
  connect(m_view, &FrequencyMapView::hoverTextChanged, this, &FrequencyMapPanel::showReadout);
  connect(m_view, &FrequencyMapView::wheelTurned, this, &FrequencyMapPanel::zoomPlotAt);

  for (Plot* plot : m_plots)
    plot->installEventFilter(this);
  // Set before the strip can be shown, because showEvent places the map by the followed plot.
  m_followed = m_plots[PlotStack::AmplitudePlot];
  updateVisibility();
  followDocument();
}

void FrequencyMapPanel::followDocument() {
  DocumentNotices& notices = m_document.notices();
  m_subscriptions.push_back(
      notices.curveChanged.subscribe([this](const CurveChanged&) { documentChanged(); }));
  // Changes to the list that do not affect the sound start no new map and leave an analysis valid.
  m_subscriptions.push_back(notices.filtersChanged.subscribe([this](const FilterListChanged& c) {
    if (c.changesSound())
      documentChanged();
  }));
  m_subscriptions.push_back(
      notices.sourceChanged.subscribe([this](const SourceChanged&) { documentChanged(); }));
  m_subscriptions.push_back(
      notices.replaced.subscribe([this](const DocumentReplaced&) { documentReplaced(); }));
}

// The plots may go first (they are the panel's siblings); Qt drops the event
// filters of a destroyed object by itself.
FrequencyMapPanel::~FrequencyMapPanel() = default;

QWidget* FrequencyMapPanel::makeControls() {
  auto* controls = new QWidget(this);
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(4, 1, 4, 1);
  m_modeBox = new QComboBox(controls);
  m_modeBox->setObjectName("mapModeBox");
  // Filling an empty box selects its first entry. The signal is connected further down, since
  // modeChosen updates the legend, which does not exist yet.
  m_modeBox->addItems({"Predicted", "Analysed", "Difference (dB)"});
  // Wide enough for a recording's modes once they come.
  m_modeBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_modeBox->setToolTip("What the map shows: the levels the curves predict, the spectrogram of "
                        "a render (Analyse), or the analysed minus the predicted level; with a "
                        "recording loaded also its spectrogram, less the predicted or the "
                        "analysed level");
  connect(m_modeBox, &QComboBox::currentIndexChanged, this, &FrequencyMapPanel::modeChosen);
  m_rangeBox = new QSpinBox(controls);
  m_rangeBox->setObjectName("mapRangeBox");
  m_rangeBox->setRange(MinRange, MaxRange);
  m_rangeBox->setSingleStep(RangeStep);
  m_rangeBox->setValue(DefaultRange);
  m_rangeBox->setSuffix(" dB");
  m_rangeBox->setToolTip("The levels the colours span, below the map's maximum");
  // Connected after the start value is set, again because the handler needs the legend.
  connect(m_rangeBox, &QSpinBox::valueChanged, this, [this](int value) {
    m_view->setRange(value);
    updateLegend();
  });
  m_legend = new MapLegend(controls);
  m_analyseButton = new QPushButton("Analyse", controls);
  m_analyseButton->setObjectName("mapAnalyseButton");
  m_analyseButton->setToolTip("Render the visible time range and show its spectrogram");
  connect(m_analyseButton, &QPushButton::clicked, this, &FrequencyMapPanel::analyse);
  m_removeRecordingButton = new QToolButton(controls);
  m_removeRecordingButton->setObjectName("mapRemoveRecordingButton");
  m_removeRecordingButton->setText(QString::fromUtf8("\u00d7"));
  m_removeRecordingButton->setToolTip("Remove the recording from the map");
  m_removeRecordingButton->setFocusPolicy(Qt::NoFocus);
  m_removeRecordingButton->hide();
  connect(m_removeRecordingButton, &QToolButton::clicked, this, &FrequencyMapPanel::clearRecording);
  m_readout = new QLabel(controls);
  m_readout->setObjectName("mapReadout");
  m_readout->setMinimumWidth(40);
  // With its width hint ignored, a long text cannot widen the strip.
  m_readout->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The strip's controls never keep the focus, so that space still plays.
  for (QWidget* control : std::initializer_list<QWidget*>{m_modeBox, m_rangeBox, m_analyseButton})
    control->setFocusPolicy(Qt::ClickFocus);
  row->addWidget(m_modeBox);
  row->addWidget(m_removeRecordingButton);
  row->addWidget(new QLabel("Range", controls));
  row->addWidget(m_rangeBox);
  row->addWidget(m_legend, 1);
  row->addWidget(m_analyseButton);
  row->addWidget(m_readout, 2);
  return controls;
}

// --- Following the plots ---------------------------------------------------------------

FrequencyMapPanel::AxisState FrequencyMapPanel::axisOf(const Plot* plot) const {
  // The plot's area in the map's coordinates: the plots and the strip share
  // the stack's width, so the columns line up.
  const QPoint left = m_view->mapFromGlobal(plot->mapToGlobal(QPoint(plot->plotRect.left, 0)));
  // The left edge and width belong to the state, so a plot that is moved or resized counts as
  // changed just like one that is scrolled or zoomed.
  return {plot->timeAxis().pos(), plot->timeAxis().scale(), left.x(), plot->plotWidth};
}

void FrequencyMapPanel::followPlot(const Plot* plot) {
  m_followed = plot;
  const AxisState axis = axisOf(plot);
  m_view->setTimeAxis(axis.pos, axis.scale, axis.left, axis.width);
  // The cursor time is read from the newly followed plot, since the one shown may have come from
  // another.
  m_view->setCursorTime(plot->cursorTime());
}

void FrequencyMapPanel::zoomPlotAt(double time, int steps) {
  // m_followed points to a const plot; looking it up in m_plots yields the pointer through which
  // it can be changed.
  const auto followed = std::find(m_plots.begin(), m_plots.end(), m_followed);
  if (followed == m_plots.end() || steps == 0)
    return;
  // As the wheel in the plot with Ctrl held: the time axis alone zooms,
  // about the time under the pointer, and the other plots follow as Lock
  // graphs says.
  Plot* plot = *followed;
  if (plot->invertWheel)
    steps = -steps;
  // The zoom is centred on the plot's pointer time, so it is set to the map's time before the
  // loop.
  plot->pointerTime = time;
  // The sign gives the direction and the size the number of rounds: -2 zooms twice with a step of
  // 1.
  const int step = steps > 0 ? -1 : 1;
  for (int i = 0; i < std::abs(steps); ++i)
    plot->zoomAt(plot->timeAxis().stepScale(step), 0);
  // Sent on the plot's behalf, so that whatever follows its position hears of the zoom.
  emit plot->posChanged();
}

bool FrequencyMapPanel::dragGrip(QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove)
    return false;
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // Global coordinates are used because the grip moves along when the panel's height changes,
  // which would distort local ones.
  const int y = mouse->globalPosition().toPoint().y();
  if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
    m_gripStartY = y;
    m_gripStartHeight = height();
    return true;
  }
  if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) {
    // Dragging up makes the strip taller: pressed at 500 with a height of 200 and moved to 470, it
    // asks for 230. This is a request; the height is not set here.
    emit heightRequested(m_gripStartHeight - (y - m_gripStartY));
    return true;
  }
  return false;
}

bool FrequencyMapPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_grip)
    return dragGrip(event);
  // For the plots the filter just looks on: it returns false on each path, so that they still
  // paint themselves.
  if (event->type() != QEvent::Paint)
    return false;
  // Every change of a plot's time axis repaints it: the map follows the
  // plot whose axis changed last (all of them with Lock graphs on).
  for (int i = 0; i < PlotStack::PlotCount; ++i) {
    if (watched != m_plots[i])
      continue;
    const AxisState axis = axisOf(m_plots[i]);
    // The axes last seen are kept per plot, which tells a changed axis from an ordinary repaint.
    // In an ordinary one, just the followed plot may move the map's cursor.
    if (!(axis == m_seenAxes[i])) {
      m_seenAxes[i] = axis;
      followPlot(m_plots[i]);
    } else if (m_plots[i] == m_followed) {
      m_view->setCursorTime(m_followed->cursorTime());
    }
  }
  return false;
}

// --- Predicted map ---------------------------------------------------------------------

void FrequencyMapPanel::documentChanged() {
  // Stays set while the strip is hidden, so that showEvent knows a map is due.
  m_mapStale = true;
  // An analysis shown, or one under way from a copy, no longer describes
  // the document.
  m_editedSinceAnalysis = true;
  m_view->setAnalysisStale(m_view->analysed().has_value());
  // Comes before scheduleMap, which does nothing for a hidden strip: the first filter has to make
  // the strip visible before its map can be asked for.
  updateVisibility();
  scheduleMap();
}

void FrequencyMapPanel::documentReplaced() {
  cancelAnalysis();
  // Raised whatever cancelAnalysis found, so a result of the old document that is already on its
  // way arrives with an outdated number and is dropped.
  ++m_analysisGeneration;
  m_view->setAnalysed(std::nullopt);
  m_modeBox->setCurrentIndex(static_cast<int>(MapMode::Predicted));
  // Cleared after the cancelling, which may have written a status of its own.
  m_status.clear();
  showReadout(QString());
  documentChanged();
}

void FrequencyMapPanel::updateVisibility() {
  // The user's choice alone is not enough: without a filter or a recording there is nothing to
  // show.
  setVisible(m_showAction->isChecked() && (m_document.filterCount() > 0 || hasRecording()));
}

void FrequencyMapPanel::scheduleMap() {
  m_mapStale = true;
  if (!isVisible())
    return;
  requestCoarseMap();
  // Each further change pushes the full map back by the whole delay, while coarse maps keep
  // coming.
  m_refineTimer->start();
}

void FrequencyMapPanel::requestCoarseMap() {
  // One coarse map at a time: changes that come meanwhile are taken by the
  // next one, so that the window copies the document only as often as the
  // map can follow.
  if (m_coarseTicket != 0) {
    // Several changes during one coarse map set the same flag, so they lead to one more map and
    // not to a queue.
    m_coarseAgain = true;
    return;
  }
  m_coarseAgain = false;
  computeMap(CoarseStride);
}

void FrequencyMapPanel::forgetCoarseMap() {
  // A coarse result that comes in later can still be shown, but its ticket no longer matches, so
  // it asks for no further map.
  m_coarseTicket = 0;
  m_coarseAgain = false;
}

bool FrequencyMapPanel::isComputing() const {
  // Counts the pause before the full map and a coarse result not yet delivered as work too, not
  // just a busy runner.
  return m_refineTimer->isActive() || m_mapRunner.busy() || m_coarseTicket != 0;
}

void FrequencyMapPanel::computeMap(int stride) {
  // Set before the grid is read, so that the request and the view describe the same map.
  m_view->setSampleRate(mapSampleRate(m_document));
  MapRequest request;
  request.times = m_view->columnTimes();
  request.rows = m_view->frequencyAxis().rows;
  request.stride = stride;
  // One core stays with the window's thread, so that the plots keep their
  // pace; the coarse passes of a drag, a sixteenth of the work each, take
  // two (with more the plots' repaint measured slower, bench_gui_map).
  const int cores = std::max(1, usableCpuCount() - 1);
  // With 8 usable processors a full map gets 7 threads and a coarse one 2; with 1 or 2 processors
  // both get 1.
  request.threads = stride == 1 ? cores : std::min(cores, CoarseThreads);
  const bool full = stride == 1;
  // A full map takes the place of a coarse one still waiting.
  forgetCoarseMap();
  // An empty grid or a document without filters submits no job and takes away the map shown
  // before.
  if (m_document.filterCount() == 0 || request.times.empty() || request.rows <= 0) {
    m_view->clearPredicted();
    return;
  }
  // Zero stands for no coarse map outstanding, so a full map carries it and mapFinished skips the
  // ticket handling.
  const int ticket = full ? 0 : ++m_lastTicket;
  m_coarseTicket = ticket;
  // The copy is the only thing the worker reads: the editing goes on.
  std::shared_ptr<const Document> copy = m_document.clone();
  // Read here, on the window's thread, because the job must not touch the view.
  const double range = m_view->range();
  m_mapRunner.submit(
      [this, copy, request = std::move(request), range, full,
       ticket](const std::atomic<bool>& cancel) mutable {
        request.cancel = &cancel;
        std::optional<PredictedMap> result;
        try {
          if (std::optional<MapImage> image = computeFrequencyMap(*copy, request)) {
            const std::optional<float> max = image->max();
            // The scale ends at the map's highest level: a maximum of -6 with a range of 60 spans
            // -66 to -6. A map without a maximum gets -60 to 0.
            const ColorScale scale{(max ? *max : 0.0) - range, max ? *max : 0.0};
            // The picture is made in the job to spare the window's thread, and before the image is
            // moved into the result.
            QImage picture = mapPicture(*image, scale, MapNoDataColor);
            result = PredictedMap{std::move(*image), std::move(picture), scale};
          }
        } catch (const std::exception&) {
          // A map that cannot be computed (memory) leaves the last one shown.
        }
        // Posted even without a result, because the ticket must be given back; otherwise no
        // further coarse map would start. The queued call runs on the panel's thread.
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), full, ticket]() mutable {
              mapFinished(std::move(result), full, ticket);
            },
            Qt::QueuedConnection);
      },
      full);
}

void FrequencyMapPanel::mapFinished(std::optional<PredictedMap> result, bool full, int ticket) {
  if (result) {
    m_view->setPredicted(std::move(result->image), std::move(result->picture), result->scale);
    // A running timer means that a newer change still waits for its full map, so this one does not
    // settle the matter. A coarse map leaves the flag set in any case.
    if (full && !m_refineTimer->isActive())
      m_mapStale = false;
    updateLegend();
    emit predictedShown(full);
  }
  // A full map and a forgotten coarse one fail this test; the coarse map being waited for passes
  // it and starts the next one if changes came meanwhile.
  if (ticket != 0 && ticket == m_coarseTicket) {
    m_coarseTicket = 0;
    if (m_coarseAgain)
      requestCoarseMap();
  }
}

// --- Analysis --------------------------------------------------------------------------

void FrequencyMapPanel::analyse() {
  // The same button starts and cancels, as its text says.
  if (m_analysing) {
    cancelAnalysis();
    return;
  }
  const std::vector<double> times = m_view->columnTimes();
  if (m_document.filterCount() == 0 || times.empty())
    return;
  AnalysisRequest request;
  request.start = times.front();
  // The scale counts columns per second, so at 200 each column lasts 0.005 s and the analysis has
  // the map's own columns.
  request.columnSeconds = 1.0 / m_view->timeAxis().scale();
  request.columns = static_cast<int>(times.size());
  request.sampleRate = static_cast<int>(std::lround(mapSampleRate(m_document)));
  // The renderer reads a copy; the document stays free to edit.
  std::shared_ptr<Document> copy = m_document.clone();
  // Cleared as the copy is taken. An edit during the analysis sets it again, and the result is
  // then shown as stale from the start.
  m_editedSinceAnalysis = false;
  const int generation = ++m_analysisGeneration;
  m_analysing = true;
  m_analyseButton->setText("Cancel");
  m_status = "Analysing\u2026";
  showReadout(QString());
  m_analysisRunner.submit(
      [this, copy, request, generation](const std::atomic<bool>& cancel) mutable {
        request.cancel = &cancel;
        int shownPercent = -1;
        // Refers to a local variable of the job, so it may be called just as long as analyseRender
        // runs.
        request.onProgress = [this, &shownPercent](double fraction) {
          const int percent = static_cast<int>(fraction * 100);
          // Fractions of 0.421 and 0.428 are both 42 %, and the second posts nothing. Starting
          // from -1 lets 0 % through.
          if (percent == shownPercent)
            return;
          shownPercent = percent;
          QMetaObject::invokeMethod(
              this,
              [this, percent] {
                // Progress that arrives after the end must not overwrite the final status.
                if (!m_analysing)
                  return;
                m_status = QString("Analysing\u2026 %1 %").arg(percent);
                showReadout(QString());
              },
              Qt::QueuedConnection);
        };
        std::optional<Spectrogram> result;
        QString failure;
        try {
          result = analyseRender(*copy, request);
        } catch (const std::exception& error) {
          // An exception must not leave the job. Its text travels with the empty result; an empty
          // text tells showAnalysis that the analysis was cancelled.
          failure = QString::fromStdString(error.what());
        }
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), failure, generation]() mutable {
              showAnalysis(std::move(result), failure, generation);
            },
            Qt::QueuedConnection);
      },
      false);
}

void FrequencyMapPanel::cancelAnalysis() {
  // A job that never started delivers nothing: it ends here.
  if (m_analysisRunner.cancel()) {
    showAnalysis(std::nullopt, QString(), m_analysisGeneration);
    return;
  }
  // A running job may be past its last look at the flag and still deliver
  // a whole analysis; what the user cancelled is not shown.
  ++m_analysisGeneration;
}

void FrequencyMapPanel::showAnalysis(std::optional<Spectrogram> result, const QString& failure,
                                     int generation) {
  m_analysing = false;
  m_analyseButton->setText("Analyse");
  // The analysis of a document no longer shown is dropped.
  if (generation != m_analysisGeneration)
    result.reset();
  // Noted before the result is moved into the view, as it is needed again for the signal.
  const bool finished = result.has_value();
  if (finished) {
    // 800 columns of 0.005 s read as "Analysed 4 s".
    m_status = QString("Analysed %1 s (transform of %2)")
                   .arg(result->columns * result->columnSeconds, 0, 'g', 4)
                   .arg(result->size);
    m_view->setAnalysed(std::move(result));
    m_view->setAnalysisStale(m_editedSinceAnalysis);
    // Switches to the analysis just from the predicted map; a user who is looking at a difference
    // or a recording stays there.
    if (m_modeBox->currentIndex() == static_cast<int>(MapMode::Predicted))
      m_modeBox->setCurrentIndex(static_cast<int>(MapMode::Analysed));
  } else {
    m_status = failure.isEmpty() ? QString("Analysis cancelled") : "Cannot analyse: " + failure;
  }
  showReadout(QString());
  updateLegend();
  emit analysisEnded(finished);
}

// --- Recording -------------------------------------------------------------------------

void FrequencyMapPanel::setRecording(Spectrogram spectrogram, const QString& name) {
  m_view->setRecording(std::move(spectrogram));
  m_recordingName = name;
  // The entries are added for the first recording only. A further one finds them there and keeps
  // the chosen mode.
  if (m_modeBox->count() == DocumentModes)
    for (const char* mode : RecordingModeNames)
      m_modeBox->addItem(QString::fromUtf8(mode));
  // The readout describes the recording until something else has to be said.
  m_status.clear();
  m_removeRecordingButton->show();
  showReadout(QString());
  updateLegend();
  // A recording can bring up the strip for a document that has no filters.
  updateVisibility();
}

void FrequencyMapPanel::clearRecording() {
  // Leaves a recording's mode before its entries go, so that the box does not pick another entry
  // by itself while they are removed.
  if (m_modeBox->currentIndex() >= DocumentModes)
    setMode(MapMode::Predicted);
  while (m_modeBox->count() > DocumentModes)
    m_modeBox->removeItem(m_modeBox->count() - 1);
  m_view->setRecording(std::nullopt);
  m_recordingName.clear();
  m_removeRecordingButton->hide();
  showReadout(QString());
  updateLegend();
  updateVisibility();
}

void FrequencyMapPanel::setMode(MapMode mode) {
  // A recording's mode is ignored as long as its entries are not in the box.
  if (static_cast<int>(mode) < m_modeBox->count())
    m_modeBox->setCurrentIndex(static_cast<int>(mode));
}

// --- Controls --------------------------------------------------------------------------

void FrequencyMapPanel::modeChosen(int index) {
  m_view->setMode(static_cast<MapMode>(index));
  updateLegend();
}

void FrequencyMapPanel::updateLegend() {
  // The legend keeps its own copy of the scale, so this must follow whatever changes the view's
  // mode, range or maps.
  m_legend->setScale(m_view->colorScale());
}

QString FrequencyMapPanel::recordingText() const {
  const std::optional<Spectrogram>& recording = m_view->recording();
  if (!recording)
    return {};
  return QString("Recording \u201c%1\u201d, %2 s")
      .arg(m_recordingName)
      .arg(recording->columns * recording->columnSeconds, 0, 'f', 1);
}

void FrequencyMapPanel::showReadout(const QString& text) {
  // The text passed in comes first, then the status, then the recording's description. Passing an
  // empty text therefore refreshes the line after one of the other two has changed.
  if (!text.isEmpty())
    m_readout->setText(text);
  else
    m_readout->setText(m_status.isEmpty() ? recordingText() : m_status);
}

void FrequencyMapPanel::setPlaybackTime(std::optional<double> time) {
  m_view->setPlaybackTime(time);
}

void FrequencyMapPanel::setLoopRegion(std::optional<std::pair<double, double>> region) {
  m_view->setLoopRegion(region);
}

void FrequencyMapPanel::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A minimised window keeps working; a hidden strip (also that of a
  // closing window) renders nothing more.
  if (event->spontaneous())
    return;
  // The stale flag is not touched: a full map stopped here leaves it set, and showEvent starts the
  // work again.
  m_refineTimer->stop();
  m_mapRunner.cancel();
  // A cancelled job may deliver nothing. Its ticket would then stay taken and hold back the coarse
  // maps after the next show.
  forgetCoarseMap();
  cancelAnalysis();
}

void FrequencyMapPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The map takes its place from the plot first, so that a map scheduled below is computed for the
  // present axis.
  if (m_followed != nullptr)
    followPlot(m_followed);
  if (m_mapStale)
    scheduleMap();
}

} // namespace quellora
