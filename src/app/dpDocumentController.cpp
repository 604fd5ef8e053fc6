/*
 * Carries out the File commands on one document: New, Open, Save, Save As and Export Audio.
 * Commands that replace the content first pass through maybeSave, and each finished change of
 * state is announced by signals. m_hasFile decides whether Save may write to the document's own
 * file name or must ask for one, which it must for a new document and for an opened example. An
 * export renders on a worker thread while a local event loop keeps the window painting.
 */
#include "app/dpDocumentController.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include "app/dpDialogs.h"
#include "app/dpExportDialog.h"
#include "app/dpIcons.h"
#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"

namespace {

constexpr double DefaultExportLength = 10.0; // seconds, for a document without nodes
// The progress dialog counts in int while frames are 64-bit, so progress is shown in thousandths
// of the whole.
constexpr int ProgressSteps = 1000;
constexpr int ProgressPollInterval = 50; // ms

QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

// Folders that do not exist may be in the list; isExample copes with them.
QStringList defaultExampleFolders() {
  QStringList folders = QStandardPaths::locateAll(
      QStandardPaths::GenericDataLocation, "quellora/examples", QStandardPaths::LocateDirectory);
  folders << QCoreApplication::applicationDirPath() + "/../share/quellora/examples";
#ifdef QUELLORA_EXAMPLES_DIR
  folders << QUELLORA_EXAMPLES_DIR;
#endif
  return folders;
}

QString documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return folder.isEmpty() ? QDir::homePath() : folder;
}

} // namespace

// The controller keeps references to the document and the dialogs, so both must outlive it. The
// window is its parent and also the parent of the dialogs it opens.
DocumentController::DocumentController(TdDocument& document, Dialogs& dialogs, QWidget* window)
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
}

QString DocumentController::fileName() const {
  return fromStd(m_document.FileName());
}

// Without a file of its own the document is offered in the user's documents folder under
// m_untitledName, so an opened example is not proposed for saving over the shipped one.
QString DocumentController::suggestedSavePath() const {
  if (m_hasFile)
    return fileName();
  return documentsFolder() + "/" + m_untitledName;
}

// Compares canonical paths, so links and ".." in either path do not hide a match. Only files
// directly in an example folder count, not those in its subfolders.
bool DocumentController::isExample(const QString& path) const {
  const QString folder = QFileInfo(path).canonicalPath();
  const auto isFolder = [&folder](const QString& example) {
    // A folder that does not exist has an empty canonical path; without this test a missing file
    // folder would match a missing example folder.
    return !folder.isEmpty() && QDir(example).canonicalPath() == folder;
  };
  return std::any_of(m_exampleFolders.begin(), m_exampleFolders.end(), isFolder);
}

void DocumentController::setModified(bool modified) {
  if (modified == m_modified)
    return;
  m_modified = modified;
  emit modifiedChanged(modified);
}

void DocumentController::showError(const QString& text) {
  m_dialogs.message(m_window, "Quellora", text);
}

void DocumentController::showFileError(const QString& path, const char* what) {
  // The reasons ("No such file or directory", "XML error at line 3 ...")
  // do not say which file they are about.
  showError(QDir::toNativeSeparators(path) + ": " + QString::fromUtf8(what));
}

// True means the caller may replace the document: it was unchanged, its changes were given up, or
// they have been saved. A cancelled file dialog or a failed save gives false, so the changes are
// not lost.
bool DocumentController::maybeSave() {
  if (!m_modified)
    return true;
  switch (m_dialogs.askSave(m_window, fromStd(m_document.DisplayName()))) {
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
  // The document stops playback before its filters go (OnFiltersDestroying).
  m_document.New();
  // The name stays, but the emptied document has not been saved anywhere,
  // and it is not the file whose name it shows.
  m_hasFile = false;
  m_untitledName = "default.crv";
  emit documentReplaced();
  // Comes after the signal, so that a slot that marks the document modified while it takes in the
  // new content does not leave it so.
  setModified(false);
}

void DocumentController::openDocument() {
  if (!maybeSave())
    return;
  const std::optional<QString> path =
      m_dialogs.openFileName(m_window, QFileInfo(fileName()).absolutePath());
  if (path)
    openFile(*path);
}

void DocumentController::openFile(const QString& path) {
  // The document replaces its content only when the whole file has been read,
  // and stops playback (through OnFiltersDestroying) just before; on failure
  // everything stays as it was.
  try {
    m_document.Open(path.toStdString());
  } catch (const TdWrongFormat& error) {
    m_dialogs.message(m_window, "Error", error.what());
    return;
  } catch (const std::exception& error) {
    showFileError(path, error.what());
    return;
  }
  // An example is read as a copy that does not belong to the shipped file.
  m_hasFile = !isExample(path);
  // Used by suggestedSavePath only while m_hasFile is false, which after opening means for an
  // example.
  m_untitledName = QFileInfo(path).fileName();
  emit documentReplaced();
  emit fileNameChanged();
  setModified(false);
}

// --- Save -------------------------------------------------------------------------

bool DocumentController::saveTo(const QString& path) {
  try {
    // If this throws, m_hasFile and the modified state stay as they were, and the false returned
    // makes maybeSave stop its caller.
    m_document.Save(path.toStdString());
  } catch (const std::exception& error) {
    showFileError(path, error.what());
    return false;
  }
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

void DocumentController::exportAudio() {
  ExportProposal proposal;
  const QFileInfo document(suggestedSavePath());
  // completeBaseName drops only the last suffix: "song.v2.crv" proposes "song.v2.wav", where
  // baseName would cut it down to "song".
  proposal.path = document.absolutePath() + "/" + document.completeBaseName() + ".wav";
  const std::optional<TdTimeSpan> span = DocumentTimeSpan(m_document);
  // Nodes from 2 s to 7 s propose a start of 2 and a length of 5. Without nodes, or with all of
  // them at one time, there is no length to take, so the default is used.
  if (span && span->Last > span->First) {
    proposal.start = span->First;
    proposal.length = span->Last - span->First;
  } else {
    proposal.length = DefaultExportLength;
  }
  proposal.period = DocumentPeriod(m_document);
  const std::optional<ExportRequest> request = m_dialogs.exportSettings(m_window, proposal);
  if (!request)
    return;
  const QStringList files = exportFiles(*request);
  const auto existing = std::find_if(files.begin(), files.end(),
                                     [](const QString& file) { return QFileInfo::exists(file); });
  if (existing != files.end() && !m_dialogs.confirmOverwrite(m_window, *existing))
    return;

  // The render uses the curves' playback cursor and the noise generator:
  // playback stops, and the response picture keeps still meanwhile.
  m_exporting = true;
  emit exportRunning(true);
  // Two levels tell three outcomes apart: the outer optional stays empty when the render threw,
  // the inner one is empty when it was cancelled, and otherwise the reports are there.
  std::optional<std::optional<std::vector<TdRenderReport>>> written;
  QString failure;
  try {
    written = renderWithProgress(*request);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  } catch (...) {
    failure = "Unknown error";
  }
  // Reached after success, cancellation and failure alike, and before an error box opens, so
  // exportRunning(false) does not wait for the user to close it.
  m_exporting = false;
  emit exportRunning(false);
  if (!written) {
    showError(failure);
    return;
  }
  if (!*written) {
    emit statusMessage("Export of " + QFileInfo(request->path).fileName() + " cancelled");
    return;
  }
  emit statusMessage(exportReport(**written));
}

// The worker renders m_document itself, not a copy, so the document must not change until the
// join. The worker also refers to the locals here, which therefore have to outlive it. Its
// exception, if any, is rethrown on the calling thread.
std::optional<std::vector<TdRenderReport>>
DocumentController::renderWithProgress(const ExportRequest& request) {
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{1};
  std::optional<std::vector<TdRenderReport>> written;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      TdRenderControl control;
      control.Cancel = &cancel;
      control.OnProgress = [&](std::int64_t framesDone, std::int64_t framesTotal) {
        done = framesDone;
        // At least 1, since the poll divides by it.
        total = std::max<std::int64_t>(framesTotal, 1);
      };
      written = renderExport(m_document, request, control);
    } catch (...) {
      // An exception that left the thread's function would end the program, so it is kept and
      // carried across.
      failure = std::current_exception();
    }
    // Set last, on both paths, because it ends the wait below.
    finished = true;
  });

  QProgressDialog progress("Exporting " + QFileInfo(request.path).fileName() + "...", "Cancel", 0,
                           ProgressSteps, m_window);
  progress.setWindowTitle("Export Audio");
  // Blocks input to the window while the events are processed below, so the user cannot edit there
  // what the worker is reading.
  progress.setWindowModality(Qt::WindowModal);
  // Without this the dialog would hold back for a few seconds before it appears.
  progress.setMinimumDuration(0);
  // Otherwise reaching the last step would reset and hide the dialog while the worker may still be
  // busy.
  progress.setAutoClose(false);
  progress.setAutoReset(false);
  // The window keeps painting while the worker renders; the poll wakes the
  // loop to show the progress and to pass a cancellation on.
  QTimer poll;
  poll.setInterval(ProgressPollInterval);
  connect(&poll, &QTimer::timeout, &progress, [&] {
    // The button, Escape and closing the dialog all cancel it.
    if (progress.wasCanceled())
      cancel = true;
    else
      progress.setValue(static_cast<int>(done * ProgressSteps / total));
  });
  poll.start();
  progress.show();
  // WaitForMoreEvents sleeps until something happens, and the worker posts no event when it ends.
  // The poll's timeout wakes the loop, so the end is noticed after about 50 ms at most.
  while (!finished)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // After the join, written and failure can be read without a lock.
  worker.join();
  progress.close();
  if (failure)
    std::rethrow_exception(failure);
  return written;
}
