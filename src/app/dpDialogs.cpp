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
#include <QMessageBox>
#include <QPushButton>

const char* const CurveFileFilter = "Curve file (*.crv);;All files (*.*)";

namespace {

const char* const AudioFileFilter = "WAV audio (*.wav);;FLAC audio (*.flac)";

// Seconds with millisecond steps, over any range a document can hold.
QDoubleSpinBox* SecondsBox(double Value, double Minimum, QWidget* Parent) {
  auto* Box = new QDoubleSpinBox(Parent);
  Box->setDecimals(3);
  Box->setRange(Minimum, 86400.0);
  Box->setSingleStep(0.5);
  Box->setSuffix(" s");
  Box->setValue(Value);
  return Box;
}

} // namespace

std::optional<QString> TQtDialogs::OpenFileName(QWidget* Parent, const QString& Start) {
  QFileDialog Dialog(Parent, "Open", Start, CurveFileFilter);
  Dialog.setAcceptMode(QFileDialog::AcceptOpen);
  Dialog.setFileMode(QFileDialog::AnyFile);
  Dialog.setDefaultSuffix("crv");
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return Dialog.selectedFiles().front();
}

std::optional<QString> TQtDialogs::SaveFileName(QWidget* Parent, const QString& Start) {
  QFileDialog Dialog(Parent, "Save As", Start, CurveFileFilter);
  Dialog.setAcceptMode(QFileDialog::AcceptSave);
  Dialog.setDefaultSuffix("crv");
  Dialog.selectFile(Start);
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return std::nullopt;
  return Dialog.selectedFiles().front();
}

TSaveAnswer TQtDialogs::AskSave(QWidget* Parent, const QString& DocumentName) {
  const auto Answer = QMessageBox::warning(
      Parent, "Quellora", QString("Save the changes to \"%1\"?").arg(DocumentName),
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
  if (Answer == QMessageBox::Save)
    return TSaveAnswer::sa_Save;
  if (Answer == QMessageBox::Discard)
    return TSaveAnswer::sa_Discard;
  return TSaveAnswer::sa_Cancel;
}

void TQtDialogs::Message(QWidget* Parent, const QString& Caption, const QString& Text) {
  QMessageBox::warning(Parent, Caption, Text, QMessageBox::Ok);
}

std::optional<QColor> TQtDialogs::ChooseColor(QWidget* Parent, const QColor& Initial) {
  QColorDialog Dialog(Initial, Parent);
  Dialog.setWindowTitle("Color");
  if (Dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return Dialog.selectedColor();
}

std::optional<TExportRequest> TQtDialogs::ExportSettings(QWidget* Parent,
                                                         const TExportRequest& Proposal) {
  QDialog Dialog(Parent);
  Dialog.setWindowTitle("Export Audio");
  auto* Path = new QLineEdit(Proposal.Path, &Dialog);
  Path->setMinimumWidth(280);
  auto* Browse = new QPushButton("Browse...", &Dialog);
  auto* PathRow = new QHBoxLayout;
  PathRow->addWidget(Path);
  PathRow->addWidget(Browse);
  QDoubleSpinBox* Start = SecondsBox(Proposal.Start, -86400.0, &Dialog);
  QDoubleSpinBox* Length = SecondsBox(Proposal.Length, 0.001, &Dialog);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &Dialog);
  auto* Form = new QFormLayout(&Dialog);
  Form->addRow("File:", PathRow);
  Form->addRow("Start:", Start);
  Form->addRow("Length:", Length);
  Form->addRow(Buttons);

  QObject::connect(Browse, &QPushButton::clicked, &Dialog, [&] {
    const QString Chosen =
        QFileDialog::getSaveFileName(&Dialog, "Export Audio", Path->text(), AudioFileFilter);
    if (!Chosen.isEmpty())
      Path->setText(Chosen);
  });
  QObject::connect(Buttons, &QDialogButtonBox::accepted, &Dialog, [&] {
    const QString Suffix = QFileInfo(Path->text()).suffix().toLower();
    if (Suffix != "wav" && Suffix != "flac") {
      QMessageBox::warning(&Dialog, "Export Audio", "The file name must end in .wav or .flac.",
                           QMessageBox::Ok);
      return;
    }
    Dialog.accept();
  });
  QObject::connect(Buttons, &QDialogButtonBox::rejected, &Dialog, &QDialog::reject);
  if (Dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return TExportRequest{Path->text(), Start->value(), Length->value()};
}
