// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DocumentController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QLockFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <exception>

#include "app/AudioExport.h"
#include "app/Dialogs.h"
#include "app/Icons.h"
#include "app/Listening.h"
#include "app/LoopRegion.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"

namespace quellora {

namespace {

// Carries out the file commands on one document: new, open, save, audio export and the recovery of
// unsaved changes. Commands that replace the document from the menu first pass maybeSave, then
// change the document, set m_hasFile and m_untitledName, tell the listeners and finally settle the
// modified state. reportModified is where that state is announced and an outdated recovery copy is
// dropped. A timer writes recovery copies while there are unsaved changes. An export works on its
// own copy, with m_export non-null from its start until exportFinished or abortExport clears it.
constexpr double DefaultExportLength = 10.0; // seconds, for a document without nodes
constexpr int ExportBarWidth = 120;
// After a crash, about the last 30 s of changes can be missing from the recovery copy.
constexpr int RecoveryInterval = 30000; // ms

QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// Collects the installed data folders, the share folder next to the program's own folder and, when
// defined at build time, one more. The last two are added without a check that they exist;
// isExample copes with missing ones.
QStringList defaultExampleFolders() {
  QStringList folders = QStandardPaths::locateAll(
      QStandardPaths::GenericDataLocation, "quellora/examples", QStandardPaths::LocateDirectory);
  folders << QCoreApplication::applicationDirPath() + "/../share/quellora/examples";
#ifdef QUELLORA_EXAMPLES_DIR
  folders << QUELLORA_EXAMPLES_DIR;
#endif
  return folders;
}

// The buttons are custom ones, so the answer is found by comparing the clicked button. Escape
// counts as Later, which keeps the copy: only a click on Discard gives the changes up.
RecoveryAnswer askRecoveryInBox(QWidget* parent, const RecoveryStore::LeftCopy& copy) {
  QMessageBox box(QMessageBox::Question, "Quellora",
                  "Quellora did not end properly. Unsaved changes to " +
                      QFileInfo(copy.originalName).fileName() + " from " +
                      QLocale().toString(copy.written, QLocale::ShortFormat) +
                      " were kept. Restore them?",
                  QMessageBox::NoButton, parent);
  QPushButton* restore = box.addButton("Restore", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("Discard", QMessageBox::DestructiveRole);
  QPushButton* later = box.addButton("Later", QMessageBox::RejectRole);
  box.setDefaultButton(restore);
  box.setEscapeButton(later);
  box.exec();
  if (box.clickedButton() == restore)
    return RecoveryAnswer::Restore;
  return box.clickedButton() == discard ? RecoveryAnswer::Discard : RecoveryAnswer::Later;
}

QString documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

} // namespace

DocumentController::DocumentController(Document& document, Dialogs& dialogs, QWidget* window)
    : QObject(window), m_document(document), m_dialogs(dialogs), m_window(window),
      m_exampleFolders(defaultExampleFolders()) {
  m_newAction = makeToolAction("New", ToolIconKind::New, this);
  m_openAction = makeToolAction("Open", ToolIconKind::Open, this);
  m_saveAction = new QAction("Save", this);
  m_saveAction->setShortcut(QKeySequence::Save);
  m_saveAsAction = makeToolAction("Save As", ToolIconKind::SaveAs, this);
  m_exportAction = new QAction(QString::fromUtf8("Export Audio\u2026"), this);

  connect(m_newAction, &QAction::triggered, this, &DocumentController::newDocument);
  connect(m_openAction, &QAction::triggered, this, &DocumentController::openDocument);
  connect(m_saveAction, &QAction::triggered, this, &DocumentController::save);
  connect(m_saveAsAction, &QAction::triggered, this, &DocumentController::saveAs);
  connect(m_exportAction, &QAction::triggered, this, &DocumentController::exportAudio);
  createExportStatus();
  // Edits, and undoing back to the saved state, change the clean state without passing
  // setModified; this subscription brings them to reportModified as well.
  m_cleanFollowed = m_document.notices().cleanChanged.subscribe(
      [this](const CleanChanged&) { reportModified(); });

  m_askRecovery = askRecoveryInBox;
  m_recoveryTimer = new QTimer(this);
  m_recoveryTimer->setInterval(RecoveryInterval);
  connect(m_recoveryTimer, &QTimer::timeout, this, &DocumentController::saveRecoveryCopy);
  // The timer runs for the controller's whole life; saveRecoveryCopy returns early while nothing
  // is modified.
  m_recoveryTimer->start();
}

DocumentController::~DocumentController() {
  // A regular end leaves no copy of this run behind, so a copy found at a later start points to a
  // run that did not end properly.
  m_recovery.remove();
}

QString DocumentController::fileName() const {
  return fromStd(m_document.fileName());
}

// A document without a file of its own is offered in the documents folder: an opened example
// rain.crv suggests rain.crv there, not in the folder it was read from.
QString DocumentController::suggestedSavePath() const {
  if (m_hasFile)
    return fileName();
  return documentsFolder() + "/" + m_untitledName;
}

// Canonical paths resolve links and "..", such as the one in the folder beside the program. They
// are empty for what does not exist, so the empty test keeps a missing file from matching a
// missing example folder. Only files directly in an example folder match, not those in its
// subfolders.
bool DocumentController::isExample(const QString& path) const {
  const QString folder = QFileInfo(path).canonicalPath();
  const auto isFolder = [&folder](const QString& example) {
    return !folder.isEmpty() && QDir(example).canonicalPath() == folder;
  };
  return std::any_of(m_exampleFolders.begin(), m_exampleFolders.end(), isFolder);
}

// The mark covers content that is in no file although the undo history may be clean, such as a
// restored copy or a matched design. Undo does not take the mark away; setModified(false) does.
bool DocumentController::isModified() const {
  return m_markedModified || !m_document.undoManager().isClean();
}

void DocumentController::setModified(bool modified) {
  // Set before setClean, which may notify the subscription to cleanChanged: reportModified then
  // already sees the new mark.
  m_markedModified = modified;
  if (!modified)
    m_document.undoManager().setClean();
  reportModified();
}

void DocumentController::reportModified() {
  const bool modified = isModified();
  // m_modified holds the state last announced, so modifiedChanged is emitted only on a real
  // change.
  if (modified == m_modified)
    return;
  m_modified = modified;
  // Saved, opened, emptied or undone back to the saved state: nothing is
  // left to recover.
  if (!modified) {
    m_recovery.remove();
    // The lock of a restored copy is held only as long as its changes are unsaved.
    m_restoredLock.reset();
  }
  emit modifiedChanged(modified);
}

// --- Recovery ---------------------------------------------------------------------

void DocumentController::saveRecoveryCopy() {
  if (!isModified())
    return;
  try {
    // The name and whether it stood for a real file go with the copy, because restore needs both
    // to put the document back as it was.
    m_recovery.write(m_document, fileName(), m_hasFile);
    m_recoveryFailureShown = false;
  } catch (const std::exception& error) {
    // Said once, not at every try of the timer, until a copy is written again.
    if (!m_recoveryFailureShown)
      showError("No recovery copy: " + QString::fromUtf8(error.what()));
    m_recoveryFailureShown = true;
  }
}

// Goes through the copies left by other runs, asking about one at a time. Discard and Later move
// on to the next copy, while Restore ends the round, since the window holds just one document.
void DocumentController::offerRecovery() {
  for (const RecoveryStore::LeftCopy& copy : m_recovery.leftCopies()) {
    // Another window that offers the copy, or restored it, holds its lock.
    auto lock = std::make_unique<QLockFile>(copy.lockPath);
    lock->setStaleLockTime(0); // an offer may stay open for long
    // tryLock(0) does not wait: a copy locked elsewhere is skipped. The file is looked for only
    // once the lock is held, because another window may have restored or discarded the copy after
    // the list was made.
    if (!lock->tryLock(0) || !QFileInfo::exists(copy.copyPath))
      continue;
    switch (m_askRecovery(m_window, copy)) {
    case RecoveryAnswer::Restore:
      // The current document may have unsaved changes of its own, so maybeSave comes first. If it
      // refuses, or the copy cannot be read, the lock is released on return and the copy stays for
      // a later offer.
      if (maybeSave() && restore(copy))
        m_restoredLock = std::move(lock);
      return;
    case RecoveryAnswer::Discard:
      RecoveryStore::removeLeft(copy);
      break;
    case RecoveryAnswer::Later:
      break;
    }
  }
}

bool DocumentController::restore(const RecoveryStore::LeftCopy& copy) {
  try {
    m_document.open(copy.copyPath.toStdString());
  } catch (const std::exception& error) {
    showFileError(copy.copyPath, error.what());
    return false;
  }
  // Opening used the path of the recovery copy; the original name is put back so that a later save
  // goes there.
  m_document.setFileName(copy.originalName.toStdString());
  // A document that never had a file still has none, so Save will ask for a name.
  m_hasFile = copy.hadFile;
  m_untitledName = QFileInfo(copy.originalName).fileName();
  emit documentReplaced();
  emit fileNameChanged();
  // The restored content differs from what is on disk, yet the undo history cannot tell, so it is
  // marked.
  setModified(true);
  // This run keeps the changes from here on.
  saveRecoveryCopy();
  RecoveryStore::removeLeft(copy);
  return true;
}

void DocumentController::showError(const QString& text) {
  m_dialogs.message(m_window, "Quellora", text);
}

void DocumentController::showFileError(const QString& path, const char* what) {
  // The reasons ("No such file or directory", "XML error at line 3 ...")
  // do not say which file they are about.
  showError(QDir::toNativeSeparators(path) + ": " + QString::fromUtf8(what));
}

// True means that the caller may replace or close the document: it was unmodified, its changes
// were discarded, or they have been saved. A cancelled question, a cancelled file dialog and a
// failed save all give false, so the changes stay.
bool DocumentController::maybeSave() {
  if (!isModified())
    return true;
  switch (m_dialogs.askSave(m_window, fromStd(m_document.displayName()))) {
  case SaveAnswer::Discard:
    return true;
  case SaveAnswer::Cancel:
    return false;
  case SaveAnswer::Save:
    break;
  }
  if (m_hasFile)
    return saveTo(fileName());
  const std::optional<QString> path = m_dialogs.saveFileName(m_window, suggestedSavePath());
  return path && saveTo(*path);
}

// --- New and Open ----------------------------------------------------------------

void DocumentController::newDocument() {
  if (!maybeSave())
    return;
  // The document announces the replacement before its filters go, which
  // stops playback.
  m_document.newDocument();
  // The name stays, but the emptied document has not been saved anywhere,
  // and it is not the file whose name it shows.
  m_hasFile = false;
  // With m_hasFile false, this is the name that Save proposes, whatever name the document still
  // shows.
  m_untitledName = "default.crv";
  emit documentReplaced();
  setModified(false);
}

// Does not ask about unsaved changes; a caller that wants the question must ask it first. The
// design is in no file yet, so it is marked modified and maybeSave will ask about it before it is
// replaced.
void DocumentController::replaceWithDesign(Document& design, const QString& name) {
  m_document.replaceContent(design);
  m_document.setFileName(name.toStdString());
  m_hasFile = false;
  m_untitledName = name;
  emit documentReplaced();
  emit fileNameChanged();
  setModified(true);
}

void DocumentController::openDocument() {
  if (!maybeSave())
    return;
  // The dialog starts in the folder of the current document name, even when that is an example.
  const std::optional<QString> path =
      m_dialogs.openFileName(m_window, QFileInfo(fileName()).absolutePath());
  if (path)
    openFile(*path);
}

// Opens without asking about unsaved changes; openDocument puts that question before it.
void DocumentController::openFile(const QString& path) {
  // The document replaces its content only when the whole file has been read,
  // and stops playback (through its notices) just before; on failure
  // everything stays as it was.
  try {
    m_document.open(path.toStdString());
  } catch (const WrongFormat& error) {
    // This message is shown as it is, without the path that showFileError puts in front of other
    // errors.
    m_dialogs.message(m_window, "Error", error.what());
    return;
  } catch (const std::exception& error) {
    showFileError(path, error.what());
    return;
  }
  // An example is read as a copy that does not belong to the shipped file.
  m_hasFile = !isExample(path);
  // Both fields are set before the signals go out, so a listener that calls suggestedSavePath gets
  // the answer for the new document.
  m_untitledName = QFileInfo(path).fileName();
  emit documentReplaced();
  emit fileNameChanged();
  setModified(false);
}

// --- Save -------------------------------------------------------------------------

bool DocumentController::saveTo(const QString& path) {
  try {
    m_document.save(path.toStdString());
  } catch (const std::exception& error) {
    showFileError(path, error.what());
    return false;
  }
  // From here on Save writes without asking for a name, also for what began as an example or a
  // matched design.
  m_hasFile = true;
  emit fileNameChanged();
  setModified(false);
  return true;
}

void DocumentController::saveAs() {
  const std::optional<QString> path = m_dialogs.saveFileName(m_window, suggestedSavePath());
  if (path)
    saveTo(*path);
}

void DocumentController::save() {
  if (m_hasFile)
    saveTo(fileName());
  else
    saveAs();
}

// --- Export Audio -------------------------------------------------------------------

void DocumentController::createExportStatus() {
  // Built once and then only shown and hidden; it is visible from the start of an export to its
  // end.
  m_exportStatus = new QWidget(m_window);
  m_exportStatus->setObjectName("exportStatus");
  auto* row = new QHBoxLayout(m_exportStatus);
  row->setContentsMargins(0, 0, 0, 0);
  m_exportProgress = new QProgressBar(m_exportStatus);
  // The same scale as the progressed signal, so its values go to the bar unchanged: 250 of 1000 is
  // a quarter.
  m_exportProgress->setRange(0, AudioExport::ProgressSteps);
  m_exportProgress->setTextVisible(false);
  m_exportProgress->setMaximumWidth(ExportBarWidth);
  m_exportCancel = new QToolButton(m_exportStatus);
  m_exportCancel->setText("Cancel");
  m_exportCancel->setToolTip("Cancel the export");
  // A click on Cancel leaves the keyboard focus where it was, for example on a plot.
  m_exportCancel->setFocusPolicy(Qt::NoFocus);
  row->addWidget(m_exportProgress);
  row->addWidget(m_exportCancel);
  m_exportStatus->hide();
  connect(m_exportCancel, &QToolButton::clicked, this, &DocumentController::cancelExport);
}

void DocumentController::exportAudio() {
  // One export at a time; this holds even if the slot is called while the action is disabled.
  if (m_export)
    return;
  ExportProposal proposal;
  const QFileInfo document(suggestedSavePath());
  // completeBaseName drops only the last extension: rain.v2.crv proposes rain.v2.wav, where
  // baseName would give rain.wav.
  proposal.path = document.absolutePath() + "/" + document.completeBaseName() + ".wav";
  const std::optional<TimeSpan> span = documentTimeSpan(m_document);
  // Nodes from 2 s to 14 s propose a start of 2 and a length of 12. Without nodes, or with all of
  // them at one instant, the span has no length, and 10 s from 0 are proposed instead.
  if (span && span->last > span->first) {
    proposal.start = span->first;
    proposal.length = span->last - span->first;
  } else {
    proposal.length = DefaultExportLength;
  }
  proposal.period = documentPeriod(m_document);
  proposal.listening = m_listening != nullptr && m_listening->silencesAny(m_document.filters());
  if (m_loopRegion != nullptr && m_loopRegion->hasRegion())
    proposal.loopRegion = TimeSpan{m_loopRegion->start(), m_loopRegion->end()};
  const std::optional<ExportRequest> request = m_dialogs.exportSettings(m_window, proposal);
  if (!request)
    return;
  const QStringList files = exportFiles(*request);
  // A set of variations gets one question, which names the first of its files that exists.
  const auto existing = std::find_if(files.begin(), files.end(),
                                     [](const QString& file) { return QFileInfo::exists(file); });
  if (existing != files.end() && !m_dialogs.confirmOverwrite(m_window, *existing))
    return;

  // The copy is the document as it stands now (as heard: without the
  // filters mute and solo silence); what is edited or played from here on
  // does not reach the file.
  std::unique_ptr<Document> copy = request->asHeard && m_listening != nullptr
                                       ? m_listening->heardCopy(m_document)
                                       : m_document.clone();
  // The worker is already running when the signals are connected below. They are emitted on this
  // thread, so they do not run into the lines that set up the progress bar.
  m_export = new AudioExport(std::move(copy), *request, this);
  connect(m_export, &AudioExport::progressed, m_exportProgress, &QProgressBar::setValue);
  connect(m_export, &AudioExport::finished, this, &DocumentController::exportFinished);
  m_exportProgress->setValue(0);
  m_exportProgress->setToolTip("Exporting " + QFileInfo(request->path).fileName());
  m_exportStatus->show();
  m_exportAction->setEnabled(false);
  emit exportRunning(true);
}

// Only asks the worker to stop. The status row and the action are reset in exportFinished, once
// the worker has ended.
void DocumentController::cancelExport() {
  if (m_export)
    m_export->cancel();
}

// Ends the export before returning, so it blocks until the worker has stopped. A deleted export no
// longer reports to exportFinished, hence the same reset of the window is done here.
void DocumentController::abortExport() {
  if (!m_export)
    return;
  delete m_export; // cancels and waits for the worker
  m_export = nullptr;
  m_exportStatus->hide();
  m_exportAction->setEnabled(true);
  emit exportRunning(false);
}

void DocumentController::exportFinished(bool written, const QString& failure) {
  // Built first, because it reads the reports and the request that belong to the export, which is
  // let go just below.
  const QString report =
      written ? exportReport(m_export->reports(), m_export->request().settings)
              : "Export of " + QFileInfo(m_export->request().path).fileName() + " cancelled";
  // This slot runs inside the export's own signal, so deleting the sender directly would destroy
  // it while it is still emitting.
  m_export->deleteLater();
  m_export = nullptr;
  m_exportStatus->hide();
  m_exportAction->setEnabled(true);
  emit exportRunning(false);
  // A cancelled export has an empty failure and goes to the status bar like a written one; only a
  // real failure opens a box. The box comes after the reset, so the window is already out of its
  // exporting state while the box waits.
  if (!written && !failure.isEmpty()) {
    showError(failure);
    return;
  }
  emit statusMessage(report);
}

} // namespace quellora
