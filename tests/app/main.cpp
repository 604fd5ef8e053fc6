#include "app/Application.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv) {
  // Window tests need no display: render off screen unless told otherwise.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string dir = QDir::tempPath().toStdString() + "/quellora-test-runtime";
    QDir().mkpath(QString::fromStdString(dir));
    QFile::setPermissions(QString::fromStdString(dir),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  }
  // Recovery copies and other state go to a folder of this run, never to the
  // user's own.
  QTemporaryDir dataHome;
  setenv("XDG_DATA_HOME", dataHome.path().toUtf8().constData(), 1);
  // The window's settings go to a directory of the run's own, never to the
  // user's.
  const QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  testing::InitGoogleTest(&argc, argv);
  // Settings (recent files, window layout) go to a folder of this run alone:
  // not the user's, and not shared with test processes running beside it.
  const QTemporaryDir settingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
  // Errors that reach the event loop are recorded by the test that expects
  // them; any other one fails the test that caused it.
  quellora::Application app(argc, argv);
  app.setErrorHandler(
      [](const QString& text) { ADD_FAILURE() << "error: " << text.toStdString(); });
  // Each test closes its window; that must not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
