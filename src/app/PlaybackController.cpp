// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PlaybackController.h"

#include <QAction>
#include <QTimer>
#include <cmath>

#include "app/Dialogs.h"
#include "app/Icons.h"
#include "app/Listening.h"
#include "app/Transport.h"
#include "curve/Snap.h"
#include "doc/Document.h"
#include "plot/Plot.h"
#include "synth/Playback.h"

namespace quellora {

namespace {

// Connects the play, hold and preferences actions to the play engine and keeps the plots' cursors
// in step with it. togglePlayback() starts from the cursor and returns there on stopping, while
// edits to the document during playback reach the engine through publishDesign(). A timer that
// runs even when nothing plays polls the engine for failures, its rate, diagnostics and the
// position. m_cursorTime holds the user's place while the plots' cursors follow the sound.
constexpr int PositionInterval = 30; // ms

} // namespace

PlaybackController::PlaybackController(Document& document, const PlotStack::Plots& plots,
                                       std::unique_ptr<WaveOut> device, Dialogs& dialogs,
                                       QWidget* window)
    : QObject(window), m_document(document), m_plots(plots), m_dialogs(dialogs), m_window(window) {
  m_playAction = makeToolAction("Play", ToolIconKind::Play, this);
  m_playAction->setCheckable(true);
  // Uses triggered, which setChecked() does not emit, so togglePlayback() can set the button's
  // state without calling itself.
  connect(m_playAction, &QAction::triggered, this, &PlaybackController::togglePlayback);
  m_holdAction = new QAction("&Hold", this);
  m_holdAction->setCheckable(true);
  m_holdAction->setShortcut(QKeySequence(Qt::Key_H));
  connect(m_holdAction, &QAction::toggled, this, &PlaybackController::setHold);
  m_preferencesAction = new QAction("Preferences...", this);
  m_preferencesAction->setShortcut(QKeySequence::Preferences);
  connect(m_preferencesAction, &QAction::triggered, this, &PlaybackController::editPreferences);

  // The engine has to exist before applyPreferences(), which sets its device and buffer size.
  m_engine = std::make_unique<PlayEngine>(std::move(device));
  // A device that refuses 44100 Hz plays at its own rate: the copies render
  // at any rate.
  m_engine->allowDeviceRate(true);
  applyPreferences(PlaybackPreferences::load());
  m_positionTimer = new QTimer(this);
  m_positionTimer->setInterval(PositionInterval);
  connect(m_positionTimer, &QTimer::timeout, this, &PlaybackController::followPlayingPosition);
  m_positionTimer->start();
}

PlaybackController::~PlaybackController() = default;

bool PlaybackController::isPlaying() const {
  return m_engine->playing();
}

void PlaybackController::setHold(bool hold) {
  // Changing the check mark emits toggled, which enters this method once more; by then the states
  // agree, so the recursion ends there. The engine then gets the same value twice.
  if (m_holdAction->isChecked() != hold)
    m_holdAction->setChecked(hold);
  m_engine->setHold(hold);
}

void PlaybackController::togglePlayback() {
  if (m_engine->playing()) {
    m_playAction->setChecked(false);
    // What stop() returns is kept and handed to the engine at the next start.
    m_noise = m_engine->stop();
    returnToCursor();
    return;
  }
  // A click has already flipped the checkable action, and stopPlayback() gets here without a
  // click, so the state is set outright in both branches.
  m_playAction->setChecked(true);
  // Read before playback begins, because the timer then moves this same cursor along with the
  // sound.
  m_cursorTime = m_plots[PlotStack::AmplitudePlot]->cursorTime();
  if (!m_engine->deviceExists()) {
    // The button stays down; the next trigger tries again.
    m_dialogs.message(m_window, "Quellora", "AudioDevice Error");
    return;
  }
  startPlayback();
}

void PlaybackController::startPlayback() {
  // Only the start is snapped; m_cursorTime keeps the exact place for returnToCursor().
  const double start = snapTime(m_cursorTime);
  m_rateShown = false;
  m_engine->start(start, heardFilters(), m_document.ampFilter(), PlayEngine::NoEnd, m_noise,
                  m_document.source());
  emit started();
}

// Returns true when playback was stopped here, which tells the timer's step to do nothing further.
// A stream that was already running counts as failed only once the engine has a failure text.
bool PlaybackController::reportDeviceFailure() {
  if (!m_engine->playing())
    return false;
  QString text;
  if (m_engine->openFailed())
    text = "The audio output device could not be opened";
  else if (m_engine->ready() && !m_engine->failureText().empty())
    text = "The audio output stopped";
  else
    return false;
  const std::string why = m_engine->failureText();
  if (!why.empty())
    text += ": " + QString::fromStdString(why);
  // Stopped before the message, whose event loop runs this timer on.
  m_playAction->setChecked(false);
  m_noise = m_engine->stop();
  returnToCursor();
  m_dialogs.message(m_window, "Quellora", text);
  return true;
}

void PlaybackController::showPlaybackRate() {
  // startPlayback() clears the flag, so the rate is announced once per start, as soon as the
  // engine is ready.
  if (m_rateShown || !m_engine->ready())
    return;
  m_rateShown = true;
  const double rate = m_engine->playbackRate();
  emit statusMessage(QString("Playing at %1 Hz").arg(std::lround(rate)));
}

void PlaybackController::filtersChanged() {
  if (!m_engine->playing() || m_engine->endedEarly())
    return;
  if (m_document.filterCount() == 0) {
    stopPlayback();
    return;
  }
  publishDesign();
}

bool PlaybackController::publishDesign() {
  return m_engine->update(heardFilters(), m_document.ampFilter(), m_document.source());
}

void PlaybackController::sourceChanged() {
  if (!m_engine->playing() || m_engine->endedEarly())
    return;
  publishDesign();
}

void PlaybackController::applyPreferences(const PlaybackPreferences& preferences) {
  m_preferences = preferences;
  m_engine->selectDevice(preferences.device.toStdString());
  // A buffer size of 0 or less in the preferences selects the default.
  m_engine->setBufferFrames(preferences.bufferFrames > 0 ? preferences.bufferFrames
                                                         : WaveOut::DefaultBufferFrames);
}

void PlaybackController::editPreferences() {
  // open() returns at once, so the dialog lives on the heap and deletes itself on closing.
  // Preferences are applied and saved only if it is accepted.
  auto* dialog = new PreferencesDialog(m_engine->devices(), m_preferences, m_window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    applyPreferences(dialog->chosen());
    m_preferences.save();
  });
  dialog->open();
}

void PlaybackController::stopPlayback() {
  // Without this check the toggle would start playback when nothing plays.
  if (m_engine->playing())
    togglePlayback();
}

void PlaybackController::followPlayingPosition() {
  if (reportDeviceFailure())
    return;
  showPlaybackRate();
  // Empty when there is no position to show. The diagnostic is still passed on in that case, but
  // only when its text has changed.
  const std::optional<double> t = m_engine->playingTime();
  const QString diagnostic = QString::fromStdString(m_engine->diagnosticText());
  if (diagnostic != m_diagnostic) {
    m_diagnostic = diagnostic;
    emit diagnosticChanged(diagnostic);
  }
  if (!t)
    return;
  // Past the end of a cyclic document the cursors show the repeat playing.
  const double shown = documentPosition(m_document, *t);
  for (Plot* plot : m_plots)
    plot->setCursorTime(shown);
  emit timeShown(shown);
}

void PlaybackController::updateAfterCurveChange() {
  if (m_engine->ready())
    publishDesign();
}

void PlaybackController::returnToCursor() {
  for (Plot* plot : m_plots)
    plot->setCursorTime(m_cursorTime);
  emit timeShown(m_cursorTime);
}

void PlaybackController::moveCursor(double time) {
  // Also changes where the cursors return to when playback stops.
  m_cursorTime = time;
  m_engine->timeChanged(time);
  for (Plot* plot : m_plots)
    plot->setCursorTime(time);
  emit timeShown(time);
}

std::vector<const Filter*> PlaybackController::heardFilters() const {
  const auto& filters = m_document.filters();
  std::vector<const Filter*> heard;
  if (m_listening != nullptr)
    heard = m_listening->audibleFilters(filters);
  else
    for (const auto& filter : filters)
      heard.push_back(filter.get());
  // Keeps "nothing audible" apart from "no filters": three filters, all muted, give a list with
  // only m_bypass, while an empty document gives an empty list. The pointers are borrowed from the
  // document and this object.
  if (heard.empty() && !filters.empty())
    heard.push_back(&m_bypass);
  return heard;
}

void PlaybackController::setLoopRegion(bool active, double start, double end) {
  // The bounds are used only when the loop is active.
  if (active)
    m_engine->setLoop(start, end);
  else
    m_engine->clearLoop();
}

} // namespace quellora
