#pragma once
// Ctrl+C and SIGTERM held back while a command runs, so that it can stop
// cleanly (device reset, temporary file removed) instead of being killed.

#include <signal.h>

// Blocks SIGINT and SIGTERM on the calling thread for its lifetime (threads
// started meanwhile inherit the mask) and collects them on request, so no
// handler and no global flag are needed. The old mask comes back at the end,
// after any signal still pending has been taken.
class TStopSignals {
public:
  TStopSignals();
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // True when a stop signal arrived within Milliseconds (0: already pending).
  bool WaitForStopSignal(int Milliseconds) const;

private:
  sigset_t FSet;
  sigset_t FOld;
};
