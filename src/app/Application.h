// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object. An error that escapes an event handler (a file
// that does not read, clipboard text that does not convert) ends up here: its
// text is shown in a message box and the program carries on.

#include <QApplication>
#include <functional>

namespace quellora {

class Application : public QApplication {
  Q_OBJECT

public:
  using ErrorHandler = std::function<void(const QString& text)>;

  Application(int& argc, char** argv);

  // What shows the text of an error that reached the event loop. By default
  // a message box, opened after the failed event has been left.
  const ErrorHandler& errorHandler() const { return m_errorHandler; }
  void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

  bool notify(QObject* receiver, QEvent* event) override;

private:
  void showErrorLater(const QString& text);
  void reportError(const QString& text);

  ErrorHandler m_errorHandler;
  bool m_showing = false; // a message box of ours is open
};

} // namespace quellora
