// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The document's commands: New, Open, Save, Save As and Export Audio, whether
// the document has changed since it was opened, saved or emptied, the
// question before a changed document is replaced or closed, and the recovery
// copy of a changed document with its offer at the next start.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/Recovery.h"
#include "doc/Subscribers.h"

class QAction;
class QLockFile;
class QProgressBar;
class QTimer;
class QToolButton;
class QWidget;

namespace quellora {

class AudioExport;
class Dialogs;
struct ExportRequest;
class Listening;
class LoopRegion;
class Document;

class DocumentController : public QObject {
  Q_OBJECT

public:
  // The document and the dialogs stay while the controller works (its
  // destructor touches neither); window is the parent of its dialogs.
  DocumentController(Document& document, Dialogs& dialogs, QWidget* window);
  // A clean end: this run's recovery copy goes, a running export is
  // cancelled and waited for.
  ~DocumentController() override;

  QAction* newAction() const { return m_newAction; }
  QAction* openAction() const { return m_openAction; }
  QAction* saveAction() const { return m_saveAction; }
  QAction* saveAsAction() const { return m_saveAsAction; }
  QAction* exportAction() const { return m_exportAction; }

  // The document differs from the one last opened, saved or emptied by New:
  // its history stands elsewhere than it stood then (a history cleared or
  // cut below that place counts as changed), or it was marked so.
  bool isModified() const;
  // The document's file name names a file it was read from or written to
  // (not after New, nor for an example's copy).
  bool hasFile() const { return m_hasFile; }
  // An audio export is running.
  bool isExporting() const { return m_export != nullptr; }
  // The export's progress bar and Cancel button, for the status bar; hidden
  // while no export runs.
  QWidget* exportStatus() const { return m_exportStatus; }
  QProgressBar* exportProgress() const { return m_exportProgress; }
  QToolButton* exportCancelButton() const { return m_exportCancel; }

  // Folders of the examples that come with the program. A document opened
  // from one is an untitled copy: saving it asks where, so that the example
  // stays as shipped. By default the installed and the shipped examples.
  const QStringList& exampleFolders() const { return m_exampleFolders; }
  void setExampleFolders(const QStringList& folders) { m_exampleFolders = folders; }
  // Where Save As starts: the document's file, or for a document without
  // one its name in the user's documents folder.
  QString suggestedSavePath() const;

  // Where this run keeps its recovery copy and looks for those of runs
  // that crashed or were killed.
  RecoveryStore& recovery() { return m_recovery; }
  // Writes the recovery copy every so often while the document is modified.
  QTimer* recoveryTimer() const { return m_recoveryTimer; }
  // The question offering a copy left behind; by default a message box.
  using RecoveryQuestion =
      std::function<RecoveryAnswer(QWidget* parent, const RecoveryStore::LeftCopy& copy)>;
  void setRecoveryQuestion(RecoveryQuestion question) { m_askRecovery = std::move(question); }

  // The mute and solo marks an export "as heard" follows (they outlive the
  // controller).
  void setListening(const Listening* listening) { m_listening = listening; }
  // The loop region the export offers as its range (it outlives the
  // controller).
  void setLoopRegion(const LoopRegion* region) { m_loopRegion = region; }

  // Asks whether to save a changed document and saves it when so answered;
  // false when the user cancelled (or the save failed), so that the caller
  // must not go on.
  bool maybeSave();
  // Shows Design (left empty) in place of the document, as New does once
  // maybeSave agreed: untitled, so that Save asks where and proposes Name,
  // and modified, as unsaved work.
  void replaceWithDesign(Document& design, const QString& name);

public slots:
  void newDocument();
  void openDocument();
  // Opens the file without a dialog (the document named on the command
  // line); on failure says why and keeps the document as it was.
  void openFile(const QString& path);
  // Saves to the document's file once it has one, else as Save As does.
  void save();
  void saveAs();
  // Starts rendering the chosen range of the document as it stands to a
  // file in the background; playback and editing go on meanwhile.
  void exportAudio();
  // Asks a running export to stop; it reports the cancellation when done.
  void cancelExport();
  // Stops a running export at once and waits for it (the window closes):
  // no file is left and nothing is reported.
  void abortExport();
  // false: the document as it stands counts as the saved one; true: it counts
  // as changed until the next open or save, wherever its history stands.
  void setModified(bool modified);
  // Writes the recovery copy now when the document has unsaved changes
  // (once playback has started, and on the recovery timer).
  void saveRecoveryCopy();
  // Offers the copies that runs which did not end cleanly left behind:
  // Restore opens one as a modified document under its own file name,
  // Discard removes it, Later keeps it for the next start. A copy that
  // another window offers, or restored and has not saved yet, is passed
  // over.
  void offerRecovery();

signals:
  // New or Open replaced the document's content.
  void documentReplaced();
  // The document's file name changed.
  void fileNameChanged();
  void modifiedChanged(bool modified);
  // An export starts (true) or has ended (false).
  void exportRunning(bool running);
  // A short report for the status bar.
  void statusMessage(const QString& text);

private:
  bool saveTo(const QString& path);
  void showError(const QString& text);
  // The error of reading or writing the document's file, naming the file.
  void showFileError(const QString& path, const char* what);
  QString fileName() const;
  bool isExample(const QString& path) const;
  void reportModified();
  // false when the copy could not be read.
  bool restore(const RecoveryStore::LeftCopy& copy);
  void createExportStatus();
  void exportFinished(bool written, const QString& failure);

  Document& m_document;
  Dialogs& m_dialogs;
  QWidget* m_window;
  QAction* m_newAction = nullptr;
  QAction* m_openAction = nullptr;
  QAction* m_saveAction = nullptr;
  QAction* m_saveAsAction = nullptr;
  QAction* m_exportAction = nullptr;
  QStringList m_exampleFolders;
  Subscription m_cleanFollowed;
  bool m_hasFile = false; // the document's file name names a file read or written
  // The file name Save As proposes while the document has no file.
  QString m_untitledName = "default.crv";
  // The modified state last reported.
  bool m_modified = false;
  bool m_markedModified = false;
  RecoveryStore m_recovery;
  QTimer* m_recoveryTimer = nullptr;
  RecoveryQuestion m_askRecovery;
  // The lock of the copy this window restored.
  std::unique_ptr<QLockFile> m_restoredLock;
  // The failure to write the recovery copy has been shown.
  bool m_recoveryFailureShown = false;
  const Listening* m_listening = nullptr;
  const LoopRegion* m_loopRegion = nullptr;
  AudioExport* m_export = nullptr;
  QWidget* m_exportStatus = nullptr;
  QProgressBar* m_exportProgress = nullptr;
  QToolButton* m_exportCancel = nullptr;
};

} // namespace quellora
