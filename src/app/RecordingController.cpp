// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingController.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QToolButton>

#include "app/Dialogs.h"
#include "app/DocumentController.h"
#include "app/FrequencyMapPanel.h"
#include "app/RecordingTask.h"
#include "doc/Document.h"

namespace quellora {

namespace {

// Runs both recording actions through one RecordingTask and passes the results to the map strip
// and the document controller. startWork() notes the kind of work and its path in m_pending and
// m_workPath, and the slot for the task's finished, failed or cancelled signal reads them to
// decide what to show or say. Each of these slots hides the status widget first and emits ended()
// last. A design that the dialog has already matched skips the task and goes straight to
// adoptDesign().
constexpr int ProgressWidth = 120;

QString quoted(const QString& path) {
  return QString::fromUtf8("\u201c%1\u201d").arg(QFileInfo(path).fileName());
}

QString notesText(const RecordingOutcome& outcome) {
  QStringList notes;
  for (const std::string& note : outcome.notes)
    notes << QString::fromStdString(note);
  return notes.join(' ');
}

} // namespace

RecordingController::RecordingController(DocumentController& documents, FrequencyMapPanel& map,
                                         Dialogs& dialogs, QWidget* window)
    : QObject(window), m_documents(documents), m_map(map), m_dialogs(dialogs), m_window(window) {
  m_newAction = new QAction(QString::fromUtf8("New &from Recording\u2026"), this);
  m_newAction->setToolTip("Make a design whose map follows a recording's spectrogram");
  m_compareAction = new QAction(QString::fromUtf8("&Compare with Recording\u2026"), this);
  m_compareAction->setToolTip("Show a recording's spectrogram in the map strip beside the "
                              "document's");
  m_task = new RecordingTask(this);
  // Has to come before the connections below, which need m_progress to exist.
  createStatus();
  connect(m_newAction, &QAction::triggered, this, &RecordingController::newFromRecording);
  connect(m_compareAction, &QAction::triggered, this, &RecordingController::compareWithRecording);
  connect(m_task, &RecordingTask::progressed, m_progress, &QProgressBar::setValue);
  connect(m_task, &RecordingTask::finished, this, &RecordingController::workFinished);
  connect(m_task, &RecordingTask::failed, this, &RecordingController::workFailed);
  connect(m_task, &RecordingTask::cancelled, this, &RecordingController::workCancelled);
}

void RecordingController::createStatus() {
  m_status = new QWidget(m_window);
  m_status->setObjectName("recordingStatus");
  auto* row = new QHBoxLayout(m_status);
  row->setContentsMargins(0, 0, 0, 0);
  m_progress = new QProgressBar(m_status);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_progress->setMaximumWidth(ProgressWidth);
  m_cancel = new QToolButton(m_status);
  m_cancel->setText("Cancel");
  m_cancel->setToolTip("Stop reading or matching the recording");
  // A click on Cancel leaves the keyboard focus where it was.
  m_cancel->setFocusPolicy(Qt::NoFocus);
  row->addWidget(m_progress);
  row->addWidget(m_cancel);
  m_status->hide();
  connect(m_cancel, &QToolButton::clicked, this, &RecordingController::cancel);
}

bool RecordingController::isBusy() const {
  return m_task->isRunning();
}

void RecordingController::newFromRecording() {
  emit choosing();
  const std::optional<RecordingAnswer> answer = m_dialogs.recordingMatch(m_window, m_lastChoice);
  if (!answer)
    return;
  // Kept before any work starts, so the dialog is offered this choice again even after a failed or
  // cancelled match.
  m_lastChoice = answer->choice;
  // The dialog may bring back a finished design; matching again would only repeat the work. The
  // true says that the notes have been shown there. This path does not emit ended().
  if (answer->outcome && answer->outcome->design) {
    adoptDesign(*answer->outcome, true);
    return;
  }
  startWork(answer->choice, Pending::Design);
}

void RecordingController::compareWithRecording() {
  // Starts in the folder of the last work started, of either kind, or else in that of the last
  // match choice.
  const QString start = m_workPath.isEmpty() ? QString(QFileInfo(m_lastChoice.path).absolutePath())
                                             : QFileInfo(m_workPath).absolutePath();
  const std::optional<QString> path = m_dialogs.recordingFileName(m_window, start);
  if (!path)
    return;
  // A fresh choice covers the whole file, from 0 with no duration, and leaves m_lastChoice to the
  // match dialog.
  RecordingChoice choice;
  choice.path = *path;
  startWork(choice, Pending::Comparison);
}

void RecordingController::startWork(const RecordingChoice& choice, Pending pending) {
  // Both members are set before the task starts, because the slots for its signals depend on them.
  m_pending = pending;
  m_workPath = choice.path;
  m_progress->setValue(0);
  const QString what = pending == Pending::Design ? "Matching " : "Reading ";
  m_progress->setToolTip(what + QFileInfo(choice.path).fileName());
  m_status->show();
  m_task->start(choice, pending == Pending::Design ? RecordingTask::Work::Match
                                                   : RecordingTask::Work::Analyse);
}

void RecordingController::cancel() {
  // Only asks the task to stop. The status stays visible until one of the task's closing signals
  // reaches its slot.
  m_task->cancel();
}

void RecordingController::endWork() {
  m_status->hide();
}

void RecordingController::workFinished(std::shared_ptr<RecordingOutcome> outcome) {
  endWork();
  if (m_pending == Pending::Design) {
    // ended() carries false when the user declines at the save question, although the match itself
    // succeeded.
    emit ended(adoptDesign(*outcome, false));
    return;
  }
  showRecording(*outcome);
  // Comparing is meant to show the recording at once, so the strip is switched to it here;
  // adoptDesign() makes no such call.
  m_map.setMode(MapMode::Recording);
  emit statusMessage(QString("Recording %1 (%2 s) shown in the map strip")
                         .arg(quoted(outcome->choice.path))
                         .arg(outcome->recording->seconds(), 0, 'f', 1));
  emit ended(true);
}

void RecordingController::workFailed(const QString& message) {
  // The progress bar goes before the message appears, so that it does not suggest work still
  // running.
  endWork();
  // The reader's and the fit's messages do not say which file they are
  // about.
  m_dialogs.message(m_window, "Quellora", QDir::toNativeSeparators(m_workPath) + ": " + message);
  emit ended(false);
}

void RecordingController::workCancelled() {
  endWork();
  emit statusMessage((m_pending == Pending::Design ? "Match of " : "Reading of ") +
                     quoted(m_workPath) + " cancelled");
  emit ended(false);
}

// Needs outcome.design to be set. Returns false when the user keeps the present document.
bool RecordingController::adoptDesign(RecordingOutcome& outcome, bool notesSaid) {
  // Asked before anything is changed: a refusal leaves the document and the map strip as they
  // were.
  if (!m_documents.maybeSave())
    return false;
  const QString path = outcome.choice.path;
  // Counted before the design is handed over, so the text does not depend on what
  // replaceWithDesign() leaves in it.
  const QString counts = designCounts(*outcome.design);
  // Only the last suffix is replaced: "take.1.wav" suggests "take.1.crv".
  m_documents.replaceWithDesign(*outcome.design, QFileInfo(path).completeBaseName() + ".crv");
  showRecording(outcome);
  const QString notes = notesText(outcome);
  // What the match had to say (clipping) stays until read when no preview
  // showed it.
  if (!notesSaid && !notes.isEmpty())
    m_dialogs.message(m_window, "Quellora", notes);
  // Both texts go in through a single arg call, so a file name containing "%2" is not taken for a
  // place to fill.
  emit statusMessage(QString("Design from %1: %2; the recording is shown in the map strip")
                         .arg(quoted(path), counts));
  return true;
}

// Needs the spectrogram to be set, after a match as after a plain reading, since it is
// dereferenced here.
void RecordingController::showRecording(const RecordingOutcome& outcome) {
  m_map.setRecording(*outcome.spectrogram, QFileInfo(outcome.choice.path).fileName());
}

} // namespace quellora
