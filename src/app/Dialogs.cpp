// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Dialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/ExportDialog.h"
#include "app/RecordingMatchDialog.h"

namespace quellora {

// Asks the user through Qt's modal dialogs and hands back plain values, so that callers never hold
// a dialog. A call blocks until the user has answered, and the methods that return an optional
// give nothing unless the dialog was accepted, which callers take as a cancel. The dialogs built
// here live on the stack and are gone when the call returns. Opening and saving documents share
// this filter, and saving also completes the name with withDocumentSuffix.
const char* const CurveFileFilter =
    "Quellora documents (*.crv);;Older text documents (*.txt);;All files (*)";

// "storm" becomes "storm.crv", while "storm.txt" and "take.2" stay, since any suffix counts as an
// extension. An empty path stays empty instead of turning into a file named only ".crv".
QString withDocumentSuffix(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
    return path;
  return path + ".crv";
}

// Only the path and the time range are set; the other settings keep their defaults, with one
// variation and not as heard.
ExportRequest::ExportRequest(const QString& path, double start, double length) : path(path) {
  settings.start = start;
  settings.duration = length;
}

std::optional<QString> QtDialogs::openFileName(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, "Open", start, CurveFileFilter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The test for an empty list guards the call to front below.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::saveFileName(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, "Save As", start, CurveFileFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog can complete a bare name itself, before it asks about replacing a file;
  // withDocumentSuffix below covers a name that still comes back without an extension.
  dialog.setDefaultSuffix("crv");
  // Puts the proposed file name into the dialog, not just its folder.
  dialog.selectFile(start);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return withDocumentSuffix(dialog.selectedFiles().front());
}

SaveAnswer QtDialogs::askSave(QWidget* parent, const QString& documentName) {
  const auto answer = QMessageBox::warning(
      parent, "Quellora", QString("Save the changes to \"%1\"?").arg(documentName),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  if (answer == QMessageBox::Save)
    return SaveAnswer::Save;
  if (answer == QMessageBox::Discard)
    return SaveAnswer::Discard;
  // Closing the box or pressing Escape ends here too, so the changes are given up only on an
  // explicit Discard.
  return SaveAnswer::Cancel;
}

void QtDialogs::message(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::warning(parent, caption, text, QMessageBox::Ok);
}

std::optional<QColor> QtDialogs::chooseColor(QWidget* parent, const QColor& initial) {
  QColorDialog dialog(initial, parent);
  dialog.setWindowTitle("Color");
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.selectedColor();
}

std::optional<ExportRequest> QtDialogs::exportSettings(QWidget* parent,
                                                       const ExportProposal& proposal) {
  ExportDialog dialog(proposal, ExportChoices::load(), parent);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return dialog.request();
}

// No is the default button, so pressing Enter at once keeps the existing file. The question shows
// the file name without its folder.
bool QtDialogs::confirmOverwrite(QWidget* parent, const QString& path) {
  const auto answer = QMessageBox::question(
      parent, "Quellora",
      QString("\"%1\" already exists. Replace it?").arg(QFileInfo(path).fileName()),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::recordingFileName(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, "Compare with Recording", start, recordingFileFilter());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front();
}

std::optional<RecordingAnswer> QtDialogs::recordingMatch(QWidget* parent,
                                                         const RecordingChoice& start) {
  RecordingMatchDialog dialog(start, parent);
  // The dialog is also the context of the connection, so the handler cannot outlive it. The
  // message opens over the dialog and does not close it.
  QObject::connect(&dialog, &RecordingMatchDialog::failed, &dialog,
                   [&dialog](const QString& message) {
                     QMessageBox::warning(&dialog, "Quellora", message, QMessageBox::Ok);
                   });
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  // The outcome may be null when the preview matched nothing for this choice; the caller then does
  // the matching.
  return RecordingAnswer{dialog.choice(), dialog.outcome()};
}

} // namespace quellora
