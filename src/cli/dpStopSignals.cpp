#include "cli/dpStopSignals.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include "doc/AtomicFile.h"

namespace quellora {

namespace {

// How long a command may take to notice a stop signal before the program
// ends by itself; well inside the second a user waits.
constexpr int GraceMilliseconds = 500;

void WriteAll(int Fd, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Written = write(Fd, Text.data() + Done, Text.size() - Done);
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0)
      return;
    Done += static_cast<std::size_t>(Written);
  }
}

// Waits until Fd is readable or Milliseconds pass (-1: no limit).
bool Readable(int Fd, int Milliseconds) {
  pollfd Poll{Fd, POLLIN, 0};
  for (;;) {
    const int Ready = poll(&Poll, 1, Milliseconds);
    if (Ready >= 0)
      return Ready > 0;
    if (errno != EINTR)
      return false;
  }
}

} // namespace

TStopSignals::TStopSignals(std::string LastWords, int ExitCode)
    : FLastWords(std::move(LastWords)), FExitCode(ExitCode) {
  sigemptyset(&FSet);
  // A signal the program was started to ignore stays ignored: nohup's
  // SIGHUP, a background job's SIGINT.
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction Action;
    if (sigaction(Signal, nullptr, &Action) == 0 && Action.sa_handler != SIG_IGN)
      sigaddset(&FSet, Signal);
  }
  pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
  FSignalFd = signalfd(-1, &FSet, SFD_CLOEXEC | SFD_NONBLOCK);
  FWakeFd = eventfd(0, EFD_CLOEXEC);
  if (FSignalFd < 0 || FWakeFd < 0) {
    const int Error = errno;
    if (FSignalFd >= 0)
      close(FSignalFd);
    if (FWakeFd >= 0)
      close(FWakeFd);
    pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    throw std::runtime_error(std::string("cannot watch for stop signals: ") + std::strerror(Error));
  }
  FWatcher = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals() {
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    FOnOwn = true;
  }
  const std::uint64_t One = 1;
  while (write(FWakeFd, &One, sizeof One) < 0 && errno == EINTR) {
  }
  FWatcher.join();
  close(FSignalFd);
  close(FWakeFd);
  // A signal that came too late to matter must not end the program once
  // the mask is back.
  const timespec Now{0, 0};
  while (sigtimedwait(&FSet, nullptr, &Now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
}

bool TStopSignals::WaitForStop(int Milliseconds) const {
  std::unique_lock<std::mutex> Lock(FMutex);
  return FStoppedChanged.wait_for(Lock, std::chrono::milliseconds(Milliseconds),
                                  [this] { return FStopped.load(); });
}

void TStopSignals::SetOutputFile(const std::string& Path) {
  const std::lock_guard<std::mutex> Lock(FMutex);
  FOutput = Path;
}

void TStopSignals::EndOnOwn() {
  // While the watcher ends the program it holds the lock, so this waits for
  // the end rather than letting two endings overlap.
  const std::lock_guard<std::mutex> Lock(FMutex);
  FOnOwn = true;
}

void TStopSignals::Watch() {
  if (!WaitForSignal())
    return;
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    FStopped = true;
  }
  FStoppedChanged.notify_all();
  if (!Readable(FWakeFd, GraceMilliseconds))
    EndNow();
}

// True for a stop signal, false when the command ended first.
bool TStopSignals::WaitForSignal() {
  pollfd Polls[2] = {{FSignalFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
  for (;;) {
    if (poll(Polls, 2, -1) < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (Polls[1].revents != 0)
      return false;
    signalfd_siginfo Info;
    if (read(FSignalFd, &Info, sizeof Info) == static_cast<ssize_t>(sizeof Info))
      return true;
  }
}

void TStopSignals::EndNow() {
  {
    const std::lock_guard<std::mutex> Lock(FMutex);
    if (!FOnOwn) {
      if (!FOutput.empty())
        removeUncommittedFiles(FOutput);
      WriteAll(STDERR_FILENO, FLastWords);
      _exit(FExitCode);
    }
  }
  // The command is ending by itself; wait for it to say so.
  Readable(FWakeFd, -1);
}

} // namespace quellora
