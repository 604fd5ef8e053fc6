// Quellora: design time-varying filtered noise and listen to it while editing.
//   quellora [DOCUMENT]

#include <QSocketNotifier>
#include <csignal>
#include <unistd.h>

#include "app/dpApplication.h"
#include "app/dpMainWindow.h"

namespace {

// SIGTERM and SIGINT close the window as File "Exit" does. The handler only
// writes a byte to a pipe; the window thread reads it.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char Byte = 1;
  [[maybe_unused]] const auto Written = write(SignalPipe[1], &Byte, 1);
}

void CloseOnSignals(QWidget& Window) {
  if (pipe(SignalPipe) != 0)
    return;
  auto* Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, &Window);
  QObject::connect(Notifier, &QSocketNotifier::activated, &Window, [&Window] {
    char Byte;
    [[maybe_unused]] const auto Read = read(SignalPipe[0], &Byte, 1);
    Window.close();
  });
  struct sigaction Action = {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGINT, &Action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
  TApplication App(argc, argv);
  TForm1 Window;
  const QStringList Arguments = QApplication::arguments();
  if (Arguments.size() > 1)
    Window.OpenStartDocument(Arguments[1]);
  CloseOnSignals(Window);
  Window.show();
  return QApplication::exec();
}
