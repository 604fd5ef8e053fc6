// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One worker thread for the map's computations: a job runs at a time, a
// job handed in while another runs waits, and a later one replaces it (only
// the newest state of the document matters). A job may be asked to stop
// through the flag it is given: a long job that yields stops when the next
// one comes, a quick one is left to finish, so that a stream of them still
// shows results. The destructor stops and joins the thread; the thread and
// the threads its jobs start run at a lower priority than the window's.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quellora {

class MapJobRunner {
public:
  using Job = std::function<void(const std::atomic<bool>& cancel)>;

  MapJobRunner();
  ~MapJobRunner();
  MapJobRunner(const MapJobRunner&) = delete;
  MapJobRunner& operator=(const MapJobRunner&) = delete;

  // Queues job in place of any job still waiting; a running job that
  // yields is asked to stop.
  void submit(Job job, bool yields);
  // Asks the running job to stop and drops the waiting one; true when a
  // job was waiting (it will never run).
  bool cancel();
  // A job runs or waits.
  bool busy() const;

private:
  void run(const std::stop_token& stop);

  mutable std::mutex m_lock;
  std::condition_variable_any m_wake;
  Job m_waiting;
  bool m_waitingYields = false;
  bool m_runningYields = false;
  std::shared_ptr<std::atomic<bool>> m_runningCancel;
  bool m_running = false;
  std::jthread m_thread; // last: it starts once everything else is made
};

} // namespace quellora
