// The document's commands: New, Open, Save, Save As, Export Audio and the
// question before a changed document is replaced or closed.

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <thread>

#include "app/dpFilterList.h"
#include "app/dpMainWindow.h"
#include "curve/dpSnap.h"
#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"
#include "plot/dpPlot.h"
#include "synth/dpPlayback.h"

namespace {

constexpr double DefaultExportLength = 10.0; // seconds, for a document without nodes
constexpr int ProgressSteps = 1000;
constexpr int ProgressPollInterval = 50; // ms

QString FromStd(const std::string& Text) {
  return QString::fromStdString(Text);
}

} // namespace

void TForm1::ShowError(const QString& Text) {
  FDialogs->Message(this, "Quellora", Text);
}

void TForm1::ShowFileError(const QString& Path, const char* What) {
  // The reasons ("No such file or directory", "XML error at line 3 ...")
  // do not say which file they are about.
  ShowError(QDir::toNativeSeparators(Path) + ": " + QString::fromUtf8(What));
}

bool TForm1::ConfirmDiscard() {
  if (!IsModified())
    return true;
  switch (FDialogs->AskSave(this, FromStd(FDocument->DisplayName()))) {
  case TSaveAnswer::sa_Discard:
    return true;
  case TSaveAnswer::sa_Cancel:
    return false;
  case TSaveAnswer::sa_Save:
    break;
  }
  if (FHasFile)
    return SaveTo(FromStd(FDocument->FileName()));
  const std::optional<QString> Path = FDialogs->SaveFileName(this, FromStd(FDocument->FileName()));
  return Path && SaveTo(*Path);
}

// --- New --------------------------------------------------------------------------

void TForm1::ToolButton10Click() {
  if (!ConfirmDiscard())
    return;
  StopPlayback();
  UnbindFilterCurves();
  FDocument->New();
  CheckListBox1->clear();
  SelectedFilter = -1;
  Plots[0]->Invalidate();
  DrawFR();
  // The name stays, but the emptied document has not been saved anywhere.
  FHasFile = false;
  FixMenu_UNDO();
  SetModified(false);
}

// --- Open -------------------------------------------------------------------------

void TForm1::Load1Click() {
  if (!ConfirmDiscard())
    return;
  const std::optional<QString> Path =
      FDialogs->OpenFileName(this, QFileInfo(FromStd(FDocument->FileName())).absolutePath());
  if (!Path)
    return;
  OpenStartDocument(*Path);
}

void TForm1::OpenStartDocument(const QString& Path) {
  // The document replaces its content only when the whole file has been read,
  // and stops playback (through OnFiltersDestroying) just before; on failure
  // everything stays as it was.
  try {
    FDocument->Open(Path.toStdString());
  } catch (const TdWrongFormat& Error) {
    FDialogs->Message(this, "Error", Error.what());
    return;
  } catch (const std::exception& Error) {
    ShowFileError(Path, Error.what());
    return;
  }
  FHasFile = true;
  BindDocument();
  UpdateCaption();
  FixMenu_UNDO();
  SetModified(false);
}

void TForm1::FillFilterList() {
  CheckListBox1->clear();
  for (const auto& Filter : FDocument->Filters())
    CheckListBox1->AddItem(FromStd(Filter->Name()), Filter->Color(), Filter->Type());
}

void TForm1::BindDocument() {
  SelectedFilter = -1;
  Plots[0]->Curve = &FDocument->AmpCurve();
  Plots[0]->BackCurves.clear();
  UnbindFilterCurves();
  FillFilterList();
  if (FDocument->FilterCount() > 0) {
    CheckListBox1->setCurrentRow(0);
    CheckListBox1Click();
  } else {
    DrawFR();
  }
  Plots[0]->Invalidate();
  CheckListBox1->viewport()->update();
}

// --- Save -------------------------------------------------------------------------

bool TForm1::SaveTo(const QString& Path) {
  try {
    FDocument->Save(Path.toStdString());
  } catch (const std::exception& Error) {
    ShowFileError(Path, Error.what());
    return false;
  }
  FHasFile = true;
  UpdateCaption();
  SetModified(false);
  return true;
}

void TForm1::ToolButton3Click() {
  const std::optional<QString> Path = FDialogs->SaveFileName(this, FromStd(FDocument->FileName()));
  if (Path)
    SaveTo(*Path);
}

void TForm1::Save1Click() {
  if (FHasFile)
    SaveTo(FromStd(FDocument->FileName()));
  else
    ToolButton3Click();
}

// --- Export Audio -------------------------------------------------------------------

void TForm1::ExportAudio1Click() {
  TExportRequest Proposal;
  const QFileInfo Document(FromStd(FDocument->FileName()));
  Proposal.Path = Document.absolutePath() + "/" + Document.completeBaseName() + ".wav";
  Proposal.Start = 0.0;
  const std::optional<TdTimeSpan> Span = DocumentTimeSpan(*FDocument);
  Proposal.Length = Span && Span->Last > 0 ? Span->Last : DefaultExportLength;
  const std::optional<TExportRequest> Request = FDialogs->ExportSettings(this, Proposal);
  if (!Request)
    return;

  // The render uses the curves' playback cursor and the noise generator.
  StopPlayback();
  std::atomic<bool> Cancel{false};
  std::atomic<bool> Finished{false};
  std::atomic<std::int64_t> Done{0};
  std::atomic<std::int64_t> Total{1};
  std::string Failure;
  FExporting = true;
  std::thread Worker([&] {
    try {
      TdRenderControl Control;
      Control.Cancel = &Cancel;
      Control.OnProgress = [&](std::int64_t FramesDone, std::int64_t FramesTotal) {
        Done = FramesDone;
        Total = std::max<std::int64_t>(FramesTotal, 1);
      };
      RenderToFile(*FDocument, Request->Path.toStdString(), Request->Start, Request->Length,
                   Control);
    } catch (const std::exception& Error) {
      Failure = Error.what();
    }
    Finished = true;
  });

  QProgressDialog Progress("Exporting " + QFileInfo(Request->Path).fileName() + "...", "Cancel", 0,
                           ProgressSteps, this);
  Progress.setWindowTitle("Export Audio");
  Progress.setWindowModality(Qt::WindowModal);
  Progress.setMinimumDuration(0);
  Progress.setAutoClose(false);
  Progress.setAutoReset(false);
  // The window keeps painting while the worker renders; the poll wakes the
  // loop to show the progress and to pass a cancellation on.
  QTimer Poll;
  Poll.setInterval(ProgressPollInterval);
  connect(&Poll, &QTimer::timeout, &Progress, [&] {
    // The button, Escape and closing the dialog all cancel it.
    if (Progress.wasCanceled())
      Cancel = true;
    else
      Progress.setValue(static_cast<int>(Done * ProgressSteps / Total));
  });
  Poll.start();
  Progress.show();
  while (!Finished)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Worker.join();
  FExporting = false;
  Progress.close();
  DrawFR();
  if (!Failure.empty())
    ShowError(FromStd(Failure));
}

// --- Close ------------------------------------------------------------------------

void TForm1::closeEvent(QCloseEvent* Event) {
  if (FExporting || !ConfirmDiscard()) {
    Event->ignore();
    return;
  }
  StopPlayback();
  Event->accept();
}
