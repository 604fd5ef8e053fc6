// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ctrl+C, SIGTERM and SIGHUP while a command runs. The first such signal asks
// the command to stop: it checks stopFlag between its steps and ends cleanly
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

class StopSignals {
public:
  // Blocks the stop signals on the calling thread for the object's lifetime
  // (threads started meanwhile inherit the mask; create it before any) and
  // watches for them on a thread of its own. lastWords is the line written to
  // standard error, and exitCode the status, when the program ends at once.
  StopSignals(std::string lastWords, int exitCode);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Set once a stop signal has arrived.
  const std::atomic<bool>& stopFlag() const { return m_stopped; }
  bool stopRequested() const { return m_stopped.load(); }
  // True when a stop signal arrived within Milliseconds (0: already there).
  bool waitForStop(int milliseconds) const;
  // The file the command writes: its uncommitted temporary file is removed
  // when the program ends at once.
  void setOutputFile(const std::string& path);
  // From here the command ends by itself (it is committing its result, or
  // reporting the stop): a stop signal no longer ends the program at once.
  void endOnOwn();

private:
  void watch();
  bool waitForSignal();
  void endNow();

  const std::string m_lastWords;
  const int m_exitCode;
  sigset_t m_set;
  sigset_t m_old;
  int m_signalFd = -1;
  int m_wakeFd = -1;
  std::atomic<bool> m_stopped{false};
  mutable std::mutex m_mutex; // guards m_output and m_onOwn, and the wait below
  mutable std::condition_variable m_stoppedChanged;
  std::string m_output;
  bool m_onOwn = false;
  std::thread m_watcher;
};

} // namespace quellora
