#pragma once
// The document's commands: New, Open, Save, Save As and Export Audio, whether
// the document has changed since it was opened, saved or emptied, and the
// question before a changed document is replaced or closed.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QAction;
class QWidget;
class Dialogs;
struct ExportRequest;
class TdDocument;
struct TdRenderReport;

class DocumentController : public QObject {
  Q_OBJECT

public:
  // The document and the dialogs outlive the controller; window is the
  // parent of its dialogs.
  DocumentController(TdDocument& document, Dialogs& dialogs, QWidget* window);

  QAction* newAction() const { return m_newAction; }
  QAction* openAction() const { return m_openAction; }
  QAction* saveAction() const { return m_saveAction; }
  QAction* saveAsAction() const { return m_saveAsAction; }
  QAction* exportAction() const { return m_exportAction; }

  // The document has changed since it was opened, saved or emptied by New.
  bool isModified() const { return m_modified; }
  // An audio export is running.
  bool isExporting() const { return m_exporting; }

  // Folders of the examples that come with the program. A document opened
  // from one is an untitled copy: saving it asks where, so that the example
  // stays as shipped. By default the installed and the shipped examples.
  const QStringList& exampleFolders() const { return m_exampleFolders; }
  void setExampleFolders(const QStringList& folders) { m_exampleFolders = folders; }
  // Where Save As starts: the document's file, or for a document without
  // one its name in the user's documents folder.
  QString suggestedSavePath() const;

  // Asks whether to save a changed document and saves it when so answered;
  // false when the user cancelled (or the save failed), so that the caller
  // must not go on.
  bool maybeSave();

public slots:
  void newDocument();
  void openDocument();
  // Opens the file without a dialog (the document named on the command
  // line); on failure says why and keeps the document as it was.
  void openFile(const QString& path);
  // Saves to the document's file once it has one, else as Save As does.
  void save();
  void saveAs();
  void exportAudio();
  void setModified(bool modified);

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
  // Renders the request on a worker thread with a progress dialog; returns
  // the reports of the files written (nothing when cancelled), throws on
  // failure.
  std::optional<std::vector<TdRenderReport>> renderWithProgress(const ExportRequest& request);

  TdDocument& m_document;
  Dialogs& m_dialogs;
  QWidget* m_window;
  QAction* m_newAction = nullptr;
  QAction* m_openAction = nullptr;
  QAction* m_saveAction = nullptr;
  QAction* m_saveAsAction = nullptr;
  QAction* m_exportAction = nullptr;
  QStringList m_exampleFolders;
  bool m_hasFile = false; // the document's file name names a file read or written
  // The file name Save As proposes while the document has no file.
  QString m_untitledName = "default.crv";
  bool m_modified = false;
  bool m_exporting = false;
};
