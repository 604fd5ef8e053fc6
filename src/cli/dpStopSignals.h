#pragma once
// Ctrl+C, SIGTERM and SIGHUP while a command runs. The first such signal asks
// the command to stop: it checks StopFlag between its steps and ends cleanly
// (device reset, temporary file removed, its usual message). A command that
// has not ended within half a second is stuck in a long computation (a huge
// document, one long buffer); then the program ends at once by itself with
// the command's message and exit code, removing the output's temporary file.
// A signal that was ignored when the program started (nohup) stays ignored.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <string>
#include <thread>

namespace quellora {

class TStopSignals {
public:
  // Blocks the stop signals on the calling thread for the object's lifetime
  // (threads started meanwhile inherit the mask; create it before any) and
  // watches for them on a thread of its own. LastWords is the line written to
  // standard error, and ExitCode the status, when the program ends at once.
  TStopSignals(std::string LastWords, int ExitCode);
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

  // Set once a stop signal has arrived.
  const std::atomic<bool>& StopFlag() const { return FStopped; }
  bool StopRequested() const { return FStopped.load(); }
  // True when a stop signal arrived within Milliseconds (0: already there).
  bool WaitForStop(int Milliseconds) const;
  // The file the command writes: its uncommitted temporary file is removed
  // when the program ends at once.
  void SetOutputFile(const std::string& Path);
  // From here the command ends by itself (it is committing its result, or
  // reporting the stop): a stop signal no longer ends the program at once.
  void EndOnOwn();

private:
  void Watch();
  bool WaitForSignal();
  void EndNow();

  const std::string FLastWords;
  const int FExitCode;
  sigset_t FSet;
  sigset_t FOld;
  int FSignalFd = -1;
  int FWakeFd = -1;
  std::atomic<bool> FStopped{false};
  mutable std::mutex FMutex; // guards FOutput and FOnOwn, and the wait below
  mutable std::condition_variable FStoppedChanged;
  std::string FOutput;
  bool FOnOwn = false;
  std::thread FWatcher;
};

} // namespace quellora
