// SPDX-License-Identifier: GPL-3.0-or-later
// Quellora: design time-varying filtered noise and listen to it while editing.
//   quellora [options] [DOCUMENT]

#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/DocumentController.h"
#include "app/MainWindow.h"

namespace quellora {
namespace {

// SIGTERM and SIGINT close the window as File "Exit" does. The handler only
// writes a byte to a pipe; the window thread reads it.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = write(signalPipe[1], &byte, 1);
}

void closeOnSignals(QWidget& window) {
  if (pipe(signalPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte;
    [[maybe_unused]] const auto bytesRead = read(signalPipe[0], &byte, 1);
    window.close();
  });
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i)
    arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

} // namespace
} // namespace quellora

int main(int argc, char** argv) {
  using namespace quellora;
  // Answered before the application object exists: it would need a display.
  const StartRequest request = parseCommandLine(argumentsOf(argc, argv));
  if (request.exitCode) {
    std::fputs(request.text.toLocal8Bit().constData(), request.textIsError ? stderr : stdout);
    return *request.exitCode;
  }
  Application app(argc, argv);
  MainWindow window;
  window.restoreLayout();
  if (!request.document.isEmpty())
    window.documents()->openFile(request.document);
  closeOnSignals(window);
  window.show();
  QTimer::singleShot(0, window.documents(), &DocumentController::offerRecovery);
  return QApplication::exec();
}
