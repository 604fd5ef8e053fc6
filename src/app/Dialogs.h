// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every question the window asks the user goes through this interface, so
// that the window can be driven without modal dialogs (tests plug in their
// own answers). QtDialogs asks with the platform's dialogs.

#include <QColor>
#include <QString>
#include <memory>
#include <optional>

#include "app/RecordingChoice.h"
#include "doc/RenderFile.h"

class QWidget;

namespace quellora {

enum class SaveAnswer { Save, Discard, Cancel };

// What to render for File "Export Audio...": the file (its type from the
// extension), the render and how many variations of it.
struct ExportRequest {
  ExportRequest() = default;
  // The standard render of length seconds from start.
  ExportRequest(const QString& path, double start, double length);

  QString path;
  RenderSettings settings;
  // Above 1, the files NAME-1.EXT ... NAME-K.EXT for the path NAME.EXT.
  int variations = 1;
  // Rendered as heard: without the filters that mute and solo silence.
  bool asHeard = false;
};

// What the export proposes for the document: a file beside it, its time
// span, its period when its curves repeat, and the loop region as another
// range when there is one.
struct ExportProposal {
  QString path;
  double start = 0.0;  // seconds
  double length = 0.0; // seconds
  std::optional<double> period;
  // Mute or solo silences some filter: the export may be made as heard.
  bool listening = false;
  std::optional<TimeSpan> loopRegion = std::nullopt; // seconds
};

// What File "New from Recording..." was given: the choice, and the design
// the dialog's preview matched for it (none: the window matches it).
struct RecordingAnswer {
  RecordingChoice choice;
  std::shared_ptr<RecordingOutcome> outcome;
};

class Dialogs {
public:
  virtual ~Dialogs() = default;
  // A file to open, or nothing when cancelled.
  virtual std::optional<QString> openFileName(QWidget* parent, const QString& start) = 0;
  // A file to save to (the dialog asks before overwriting), or nothing.
  virtual std::optional<QString> saveFileName(QWidget* parent, const QString& start) = 0;
  // Whether to save the changed document before it is replaced or closed.
  virtual SaveAnswer askSave(QWidget* parent, const QString& documentName) = 0;
  // An error or notice with an OK button.
  virtual void message(QWidget* parent, const QString& caption, const QString& text) = 0;
  // A colour starting at initial, or nothing when cancelled.
  virtual std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) = 0;
  // The file, the render settings and the time range of an audio export,
  // or nothing when cancelled.
  virtual std::optional<ExportRequest> exportSettings(QWidget* parent,
                                                      const ExportProposal& proposal) = 0;
  // Whether an existing file may be replaced.
  virtual bool confirmOverwrite(QWidget* parent, const QString& path) = 0;
  // A recording to read, or nothing when cancelled.
  virtual std::optional<QString> recordingFileName(QWidget* parent, const QString& start) = 0;
  // The recording, the stretch and the settings of a design matched to it,
  // starting from Start; nothing when cancelled.
  virtual std::optional<RecordingAnswer> recordingMatch(QWidget* parent,
                                                        const RecordingChoice& start) = 0;
};

class QtDialogs : public Dialogs {
public:
  std::optional<QString> openFileName(QWidget* parent, const QString& start) override;
  std::optional<QString> saveFileName(QWidget* parent, const QString& start) override;
  SaveAnswer askSave(QWidget* parent, const QString& documentName) override;
  void message(QWidget* parent, const QString& caption, const QString& text) override;
  std::optional<QColor> chooseColor(QWidget* parent, const QColor& initial) override;
  // The export dialog, starting from the choices of the last export;
  // accepting it remembers them.
  std::optional<ExportRequest> exportSettings(QWidget* parent,
                                              const ExportProposal& proposal) override;
  bool confirmOverwrite(QWidget* parent, const QString& path) override;
  std::optional<QString> recordingFileName(QWidget* parent, const QString& start) override;
  // The dialog with its preview; a recording it cannot read or match is
  // said in a message box over it.
  std::optional<RecordingAnswer> recordingMatch(QWidget* parent,
                                                const RecordingChoice& start) override;
};

// The document dialogs' filter: documents, the older text form, all files.
extern const char* const CurveFileFilter;
// A name without any extension gets ".crv" (Save As).
QString withDocumentSuffix(const QString& path);

} // namespace quellora
