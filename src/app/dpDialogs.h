#pragma once
// Every question the window asks the user goes through this interface, so
// that the window can be driven without modal dialogs (tests plug in their
// own answers). TQtDialogs asks with the platform's dialogs.

#include <QColor>
#include <QString>
#include <optional>

class QWidget;

enum class TSaveAnswer { sa_Save, sa_Discard, sa_Cancel };

// What to render for File "Export Audio...".
struct TExportRequest {
  QString Path;        // ".wav" or ".flac"
  double Start = 0.0;  // seconds
  double Length = 0.0; // seconds
};

class TDialogs {
public:
  virtual ~TDialogs() = default;
  // A file to open, or nothing when cancelled.
  virtual std::optional<QString> OpenFileName(QWidget* Parent, const QString& Start) = 0;
  // A file to save to (the dialog asks before overwriting), or nothing.
  virtual std::optional<QString> SaveFileName(QWidget* Parent, const QString& Start) = 0;
  // Whether to save the changed document before it is replaced or closed.
  virtual TSaveAnswer AskSave(QWidget* Parent, const QString& DocumentName) = 0;
  // An error or notice with an OK button.
  virtual void Message(QWidget* Parent, const QString& Caption, const QString& Text) = 0;
  // A colour starting at Initial, or nothing when cancelled.
  virtual std::optional<QColor> ChooseColor(QWidget* Parent, const QColor& Initial) = 0;
  // The file and time range of an audio export, or nothing when cancelled.
  virtual std::optional<TExportRequest> ExportSettings(QWidget* Parent,
                                                       const TExportRequest& Proposal) = 0;
};

class TQtDialogs : public TDialogs {
public:
  std::optional<QString> OpenFileName(QWidget* Parent, const QString& Start) override;
  std::optional<QString> SaveFileName(QWidget* Parent, const QString& Start) override;
  TSaveAnswer AskSave(QWidget* Parent, const QString& DocumentName) override;
  void Message(QWidget* Parent, const QString& Caption, const QString& Text) override;
  std::optional<QColor> ChooseColor(QWidget* Parent, const QColor& Initial) override;
  std::optional<TExportRequest> ExportSettings(QWidget* Parent,
                                               const TExportRequest& Proposal) override;
};

// The file dialogs' filter: ".crv" files or all files.
extern const char* const CurveFileFilter;
