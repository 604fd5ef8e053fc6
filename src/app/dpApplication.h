#pragma once
// The application object. An error that escapes an event handler (a file
// that does not read, clipboard text that does not convert) ends up here: its
// text is shown in a message box and the program carries on.

#include <QApplication>
#include <functional>

class TApplication : public QApplication {
  Q_OBJECT

public:
  TApplication(int& Argc, char** Argv);

  // Shows the text of an error that reached the event loop. By default a
  // message box, opened after the failed event has been left.
  std::function<void(const QString& Text)> OnError;

  bool notify(QObject* Receiver, QEvent* Event) override;

private:
  void ShowErrorLater(const QString& Text);
  bool FShowing = false; // a message box of ours is open
};
