// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include <QMessageBox>
#include <QTimer>
#include <exception>

#include "Version.h"
#include "app/Icons.h"

namespace quellora {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName("Quellora");
  setApplicationVersion(QUELLORA_VERSION);
  // Where QSettings keeps the recent files and the window layout.
  setOrganizationName("Quellora");
  // The desktop entry, and with it the icon the desktop shows for the window.
  setDesktopFileName(QUELLORA_APP_ID);
  setWindowIcon(applicationIcon());
  m_errorHandler = [this](const QString& text) { showErrorLater(text); };
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    reportError(QString::fromUtf8(error.what()));
  } catch (...) {
    reportError("Unknown error");
  }
  return true;
}

void Application::reportError(const QString& text) {
  if (m_errorHandler)
    m_errorHandler(text);
}

void Application::showErrorLater(const QString& text) {
  // Not from inside the event that failed (it may be a paint), and one box
  // at a time: an error that repeats on every event is shown once.
  if (m_showing)
    return;
  m_showing = true;
  QTimer::singleShot(0, this, [this, text] {
    QMessageBox::warning(activeWindow(), "Quellora", text, QMessageBox::Ok);
    m_showing = false;
  });
}

} // namespace quellora
