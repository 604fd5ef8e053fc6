/*
 * Runs submitted jobs one at a time on a worker thread and keeps at most one waiting, so a newer
 * job replaces one that has not begun. Callers and worker share the waiting job and the running
 * job's cancel flag under one lock. The job itself runs outside that lock, so cancelling only
 * raises the flag and a running job ends early only by checking it.
 */
#include "app/dpMapJobRunner.h"

namespace quellora {

MapJobRunner::MapJobRunner() : m_thread([this](const std::stop_token& stop) { run(stop); }) {}

MapJobRunner::~MapJobRunner() {
  // The waiting job is dropped before the stop request because the wait in run still returns true
  // while a job is queued, and join would then sit through that job.
  cancel();
  m_thread.request_stop();
  m_wake.notify_all();
  m_thread.join();
}

void MapJobRunner::submit(Job job, bool stopRunning) {
  {
    const std::lock_guard guard(m_lock);
    m_waiting = std::move(job);
    if (stopRunning && m_runningCancel)
      m_runningCancel->store(true);
  }
  m_wake.notify_all();
}

bool MapJobRunner::cancel() {
  const std::lock_guard guard(m_lock);
  const bool dropped = m_waiting != nullptr;
  m_waiting = nullptr;
  if (m_runningCancel)
    m_runningCancel->store(true);
  return dropped;
}

bool MapJobRunner::busy() const {
  const std::lock_guard guard(m_lock);
  return m_running || m_waiting != nullptr;
}

void MapJobRunner::run(const std::stop_token& stop) {
  for (;;) {
    Job job;
    std::shared_ptr<std::atomic<bool>> flag;
    {
      std::unique_lock guard(m_lock);
      m_running = false;
      m_runningCancel.reset();
      if (!m_wake.wait(guard, stop, [this] { return m_waiting != nullptr; }))
        return;
      job = std::move(m_waiting);
      m_waiting = nullptr;
      // A fresh flag for each job keeps a cancel meant for the previous one from reaching this
      // one.
      flag = std::make_shared<std::atomic<bool>>(false);
      m_runningCancel = flag;
      m_running = true;
    }
    job(*flag);
  }
}

} // namespace quellora
