// The window's side of playback: Play and stop, the 30 ms timer that follows
// the device position with the time cursor of all four plots, and the live
// updates that re-render the queued sound after a curve edit or a move of the
// time cursor.

#include <QAction>
#include <QLabel>

#include "app/dpMainWindow.h"
#include "curve/dpSnap.h"
#include "doc/dpDocument.h"
#include "plot/dpAxis.h"
#include "plot/dpPlot.h"
#include "synth/dpPlayback.h"

namespace {

// The time display of the status bar.
QString TimeText(double T) {
  return QString::fromStdString(FormatTime(T));
}

} // namespace

void TForm1::ToolButton8Click() {
  if (FEngine->Playing()) {
    ToolButton8->setChecked(false);
    FEngine->Stop();
    return;
  }
  ToolButton8->setChecked(true);
  if (!FEngine->DeviceExists()) {
    // The button stays down; the next click tries again.
    FDialogs->Message(this, "Quellora", "AudioDevice Error");
    return;
  }
  FEngine->Start(SnapTime(Plots[0]->CursorTime()), FDocument->Filters(), FDocument->AmpFilter());
}

void TForm1::StopPlayback() {
  if (FEngine && FEngine->Playing())
    ToolButton8Click();
}

void TForm1::Timer1Timer() {
  const std::optional<double> T = FEngine->PlayingTime();
  const QString Diagnostic = QString::fromStdString(FEngine->DiagnosticText());
  if (StatusPanels[1]->text() != Diagnostic)
    StatusPanels[1]->setText(Diagnostic);
  if (!T)
    return;
  StatusPanels[0]->setText(TimeText(*T));
  for (TdPlot* Plot : Plots) {
    Plot->SetCursorTime(*T);
    // Page forward when the cursor leaves the view on the right, jump back
    // when it lies to the left of it.
    TdAxis& Axis = Plot->TimeAxis();
    if (Axis.Max() < *T)
      Axis.SetPos(*T);
    if (Axis.Pos() > *T)
      Axis.SetPos(*T);
  }
  DrawFR();
}

void TForm1::dPlot1CurveChange(TdPlot*, TdCurve*) {
  SetModified(true);
  DrawFR();
  FEngine->CurveChanged();
}

void TForm1::dPlot1TimeChange(TdPlot* Sender) {
  const double T = Sender->CursorTime();
  FEngine->TimeChanged(T);
  for (TdPlot* Plot : Plots)
    Plot->SetCursorTime(T);
  StatusPanels[0]->setText(TimeText(T));
  DrawFR();
}
