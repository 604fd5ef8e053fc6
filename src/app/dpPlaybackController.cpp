/*
 * Links the Play action and a polling timer to the playback engine. A trigger either stops the
 * engine or starts it at the amplitude plot's snapped cursor time, handing over the noise state
 * that the last stop returned. Each timer tick asks the engine for its playing time and, when
 * there is one, moves the plots along.
 */
#include "app/dpPlaybackController.h"

#include <QAction>
#include <QTimer>

#include "app/dpDialogs.h"
#include "app/dpIcons.h"
#include "curve/dpSnap.h"
#include "doc/dpDocument.h"
#include "plot/dpAxis.h"
#include "plot/dpPlot.h"
#include "synth/dpPlayback.h"

namespace {

constexpr int PositionInterval = 30; // ms

} // namespace

PlaybackController::PlaybackController(TdDocument& document, const PlotStack::Plots& plots,
                                       std::unique_ptr<TWaveOut> device, Dialogs& dialogs,
                                       QWidget* window)
    : QObject(window), m_document(document), m_plots(plots), m_dialogs(dialogs), m_window(window) {
  m_playAction = makeToolAction("Play", ToolIconKind::Play, this);
  m_playAction->setCheckable(true);
  connect(m_playAction, &QAction::triggered, this, &PlaybackController::togglePlayback);

  m_engine = std::make_unique<TPlayEngine>(std::move(device));
  m_positionTimer = new QTimer(this);
  m_positionTimer->setInterval(PositionInterval);
  connect(m_positionTimer, &QTimer::timeout, this, &PlaybackController::followPlayingPosition);
  m_positionTimer->start();
}

// Defined here because the header only forward-declares TPlayEngine, and unique_ptr needs the
// complete type to delete it.
PlaybackController::~PlaybackController() = default;

bool PlaybackController::isPlaying() const {
  return m_engine->Playing();
}

// The mutex stays locked for as long as the returned object lives, so the caller must keep it in a
// named variable; a discarded result unlocks at once.
std::unique_lock<std::mutex> PlaybackController::lockRenderWhilePlaying() {
  if (m_engine->Playing())
    return std::unique_lock<std::mutex>(m_engine->RenderLock());
  return std::unique_lock<std::mutex>();
}

void PlaybackController::togglePlayback() {
  if (m_engine->Playing()) {
    // Set by hand because stopPlayback gets here without a click that would flip the button.
    // setChecked does not emit triggered, so this slot is not entered again.
    m_playAction->setChecked(false);
    m_noise = m_engine->Stop();
    return;
  }
  m_playAction->setChecked(true);
  if (!m_engine->DeviceExists()) {
    // The button stays down; the next trigger tries again.
    m_dialogs.message(m_window, "Quellora", "AudioDevice Error");
    return;
  }
  emit aboutToStart();
  const double start = SnapTime(m_plots[PlotStack::AmplitudePlot]->CursorTime());
  m_engine->Start(start, m_document.Filters(), m_document.AmpFilter(), TPlayState::NoEnd, m_noise);
}

void PlaybackController::stopPlayback() {
  if (m_engine->Playing())
    togglePlayback();
}

void PlaybackController::followPlayingPosition() {
  const std::optional<double> t = m_engine->PlayingTime();
  const QString diagnostic = QString::fromStdString(m_engine->DiagnosticText());
  // Compared and reported before the test for a playing time, so a changed text gets out even when
  // nothing plays, and an unchanged one is not sent on every tick.
  if (diagnostic != m_diagnostic) {
    m_diagnostic = diagnostic;
    emit diagnosticChanged(diagnostic);
  }
  if (!t)
    return;
  for (TdPlot* plot : m_plots) {
    plot->SetCursorTime(*t);
    // Page forward when the cursor leaves the view on the right, jump back
    // when it lies to the left of it.
    TdAxis& axis = plot->TimeAxis();
    // With a view from 2 to 5 s, a time of 5.1 asks for position 5.1, and a time of 1.5 asks for
    // 1.5.
    if (axis.Max() < *t)
      axis.SetPos(*t);
    if (axis.Pos() > *t)
      axis.SetPos(*t);
  }
  emit timeShown(*t);
}

void PlaybackController::updateAfterCurveChange() {
  m_engine->CurveChanged();
}

void PlaybackController::moveCursor(double time) {
  // The engine is told only on this path. followPlayingPosition moves the plot cursors without it,
  // so following the sound does not reposition it.
  m_engine->TimeChanged(time);
  for (TdPlot* plot : m_plots)
    plot->SetCursorTime(time);
  emit timeShown(time);
}
