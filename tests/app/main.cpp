#include "app/Application.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

// Qt's accessibility cache loses the guard of one widget interface when a
// whole run of window tests ends (allocated in QAccessibleObject's
// constructor; the sanitizer's quick unwinding sees only Qt's guard
// allocation).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

int main(int argc, char** argv) {
  // Window tests need no display: render off screen unless told otherwise.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr)
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
    const std::string Dir = QDir::tempPath().toStdString() + "/quellora-test-runtime";
    QDir().mkpath(QString::fromStdString(Dir));
    QFile::setPermissions(QString::fromStdString(Dir),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
  }
  // Recovery copies and other state go to a folder of this run, never to the
  // user's own.
  QTemporaryDir DataHome;
  setenv("XDG_DATA_HOME", DataHome.path().toUtf8().constData(), 1);
  // The window's settings go to a directory of the run's own, never to the
  // user's.
  const QTemporaryDir Settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Settings.path());
  testing::InitGoogleTest(&argc, argv);
  // Settings (recent files, window layout) go to a folder of this run alone:
  // not the user's, and not shared with test processes running beside it.
  const QTemporaryDir SettingsDir;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, SettingsDir.path());
  // Errors that reach the event loop are recorded by the test that expects
  // them; any other one fails the test that caused it.
  quellora::Application App(argc, argv);
  App.setErrorHandler(
      [](const QString& Text) { ADD_FAILURE() << "error: " << Text.toStdString(); });
  // Each test closes its window; that must not end the application.
  QApplication::setQuitOnLastWindowClosed(false);
  return RUN_ALL_TESTS();
}
