// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File "New from Recording..." and "Compare with Recording...". The first
// asks for a recording and the settings of a match (the dialog previews
// the design), then shows the design in place of the document as New does,
// after the question about unsaved changes, with the recording's
// spectrogram in the map strip. The second loads a recording's spectrogram
// into the strip beside whatever document is shown. Work the dialog has not
// done already runs on a worker thread, its progress and Cancel in the
// status bar; a recording that cannot be read or matched is said in a
// message box and leaves the document as it was. The recording is the
// session's: it is not written into the document.

#include <QObject>
#include <QString>
#include <memory>

#include "app/RecordingChoice.h"

class QAction;
class QProgressBar;
class QToolButton;
class QWidget;

namespace quellora {

class Dialogs;
class DocumentController;
class FrequencyMapPanel;
class RecordingTask;

class RecordingController : public QObject {
  Q_OBJECT

public:
  // Everything given outlives the controller; window is the parent of its
  // questions and of the status widget.
  RecordingController(DocumentController& documents, FrequencyMapPanel& map, Dialogs& dialogs,
                      QWidget* window);

  QAction* newFromRecordingAction() const { return m_newAction; }
  QAction* compareAction() const { return m_compareAction; }
  // The progress bar and Cancel of the work in the background, for the
  // status bar; hidden while none runs.
  QWidget* status() const { return m_status; }
  QProgressBar* progress() const { return m_progress; }
  QToolButton* cancelButton() const { return m_cancel; }
  RecordingTask* task() const { return m_task; }
  bool isBusy() const;

public slots:
  void newFromRecording();
  void compareWithRecording();
  void cancel();

signals:
  // The New from Recording dialog is about to open: it plays the recording
  // itself, so the window's sound makes way.
  void choosing();
  // A short report for the status bar.
  void statusMessage(const QString& text);
  // Work in the background ended: a design or a recording shown (true), or
  // nothing (cancelled, failed, or the question about changes cancelled).
  void ended(bool shown);

private:
  enum class Pending { Design, Comparison };

  void createStatus();
  void startWork(const RecordingChoice& choice, Pending pending);
  void workFinished(std::shared_ptr<RecordingOutcome> outcome);
  void workFailed(const QString& message);
  void workCancelled();
  void endWork();
  // Shows the design after the question about changes; false when it was
  // cancelled. NotesSaid: the dialog has shown the match's notes.
  bool adoptDesign(RecordingOutcome& outcome, bool notesSaid);
  void showRecording(const RecordingOutcome& outcome);

  DocumentController& m_documents;
  FrequencyMapPanel& m_map;
  Dialogs& m_dialogs;
  QWidget* m_window;
  QAction* m_newAction = nullptr;
  QAction* m_compareAction = nullptr;
  QWidget* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
  QToolButton* m_cancel = nullptr;
  RecordingChoice m_lastChoice; // of the last New from Recording, offered again
  QString m_workPath;           // of the work running
  Pending m_pending = Pending::Design;
  RecordingTask* m_task = nullptr;
};

} // namespace quellora
