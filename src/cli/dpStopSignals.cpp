#include "cli/dpStopSignals.h"

#include <pthread.h>
#include <time.h>

TStopSignals::TStopSignals() {
  sigemptyset(&FSet);
  sigaddset(&FSet, SIGINT);
  sigaddset(&FSet, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
}

TStopSignals::~TStopSignals() {
  const timespec Now{0, 0};
  while (sigtimedwait(&FSet, nullptr, &Now) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
}

bool TStopSignals::WaitForStopSignal(int Milliseconds) const {
  const timespec Timeout{Milliseconds / 1000, (Milliseconds % 1000) * 1000000L};
  return sigtimedwait(&FSet, nullptr, &Timeout) > 0;
}
