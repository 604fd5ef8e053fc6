#include "app/dpApplication.h"

#include <QMessageBox>
#include <QTimer>
#include <exception>

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
  setApplicationName("Quellora");
  OnError = [this](const QString& Text) { ShowErrorLater(Text); };
}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (const std::exception& Error) {
    if (OnError)
      OnError(QString::fromUtf8(Error.what()));
  } catch (...) {
    if (OnError)
      OnError("Unknown error");
  }
  return true;
}

void TApplication::ShowErrorLater(const QString& Text) {
  // Not from inside the event that failed (it may be a paint), and one box
  // at a time: an error that repeats on every event is shown once.
  if (FShowing)
    return;
  FShowing = true;
  QTimer::singleShot(0, this, [this, Text] {
    QMessageBox::warning(activeWindow(), "Quellora", Text, QMessageBox::Ok);
    FShowing = false;
  });
}
