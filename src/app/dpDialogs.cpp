/*
 * Puts the window's questions to the user in modal dialogs and hands the answers back as plain
 * values. Each call blocks until its dialog closes; where a value is asked for, a cancelled dialog
 * gives an empty optional. File names are completed or checked by suffix here, before the caller
 * sees them.
 */
#include "app/dpDialogs.h"

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

namespace quellora {

// The entries are separated by ";;", and the first is the one a file dialog starts with.
const char* const CurveFileFilter =
    "Quellora documents (*.crv);;Older text documents (*.txt);;All files (*)";

// Only a name without any suffix is completed: "song" becomes "song.crv", while "song.txt" and
// "take.1" stay as typed. An empty path stays empty rather than turning into ".crv".
QString withDocumentSuffix(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
    return path;
  return path + ".crv";
}

namespace {

const char* const AudioFileFilter = "WAV audio (*.wav);;FLAC audio (*.flac)";

// Seconds with millisecond steps, over any range a document can hold.
QDoubleSpinBox* secondsBox(double value, double minimum, QWidget* parent) {
  auto* box = new QDoubleSpinBox(parent);
  // Numbers on screen use "." whatever the locale, as the plots do.
  box->setLocale(QLocale::c());
  // Decimals, range and value are set in this order because the box rounds and clips what it is
  // given. With its default two decimals a minimum of 0.001 would round to 0, and with its default
  // maximum a value of 120 would be cut to 99.99.
  box->setDecimals(3);
  box->setRange(minimum, 86400.0);
  box->setSingleStep(0.5);
  box->setSuffix(" s");
  box->setValue(value);
  return box;
}

} // namespace

std::optional<QString> QtDialogs::openFileName(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, "Open", start, CurveFileFilter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return dialog.selectedFiles().front();
}

std::optional<QString> QtDialogs::saveFileName(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, "Save As", start, CurveFileFilter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog completes the name itself where it can, so that its question about overwriting
  // concerns the final name; withDocumentSuffix below catches a name that still comes back bare.
  dialog.setDefaultSuffix("crv");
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
  // Escape and closing the box count as Cancel too, so leaving the question unanswered never
  // discards the changes.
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

// The dialog lives on the stack and the handlers below capture locals by reference; both work
// because exec returns only once the dialog is done.
std::optional<ExportRequest> QtDialogs::exportSettings(QWidget* parent,
                                                       const ExportRequest& proposal) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Export Audio");
  auto* path = new QLineEdit(proposal.path, &dialog);
  path->setMinimumWidth(280);
  auto* browse = new QPushButton("Browse...", &dialog);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(path);
  pathRow->addWidget(browse);
  QDoubleSpinBox* start = secondsBox(proposal.start, -86400.0, &dialog);
  // The minimum of a millisecond rules out an empty export, while the start may be negative.
  QDoubleSpinBox* length = secondsBox(proposal.length, 0.001, &dialog);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* form = new QFormLayout(&dialog);
  form->addRow("File:", pathRow);
  form->addRow("Start:", start);
  form->addRow("Length:", length);
  form->addRow(buttons);

  QObject::connect(browse, &QPushButton::clicked, &dialog, [&] {
    // The export itself asks before it replaces a file.
    const QString chosen =
        QFileDialog::getSaveFileName(&dialog, "Export Audio", path->text(), AudioFileFilter,
                                     nullptr, QFileDialog::DontConfirmOverwrite);
    // A cancelled file dialog returns an empty name, and the path typed so far is kept.
    if (!chosen.isEmpty())
      path->setText(chosen);
  });
  // OK leads here instead of straight to accept, so a wrong suffix leaves the dialog open with its
  // entries intact. Case does not matter: "take.WAV" passes, "take.mp3" does not.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    const QString suffix = QFileInfo(path->text()).suffix().toLower();
    if (suffix != "wav" && suffix != "flac") {
      QMessageBox::warning(&dialog, "Export Audio", "The file name must end in .wav or .flac.",
                           QMessageBox::Ok);
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return ExportRequest{path->text(), start->value(), length->value()};
}

// No is the default button, and whatever is not an explicit Yes keeps the existing file.
bool QtDialogs::confirmOverwrite(QWidget* parent, const QString& path) {
  const auto answer = QMessageBox::question(
      parent, "Quellora",
      QString("\"%1\" already exists. Replace it?").arg(QFileInfo(path).fileName()),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

} // namespace quellora
