// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MapJobRunner.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quellora {

MapJobRunner::MapJobRunner() : m_thread([this](const std::stop_token& stop) { run(stop); }) {}

MapJobRunner::~MapJobRunner() {
  cancel();
  m_thread.request_stop();
  m_wake.notify_all();
  m_thread.join();
}

void MapJobRunner::submit(Job job, bool yields) {
  {
    const std::lock_guard guard(m_lock);
    m_waiting = std::move(job);
    m_waitingYields = yields;
    if (m_runningYields && m_runningCancel)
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

namespace {

// The map is a picture that may come a moment later; the window's thread,
// which paints the plots, must not wait for a core behind it. Linux gives
// each thread a nice value of its own, and the threads a job starts take
// this one's.
void lowerPriority() {
#ifdef __linux__
  constexpr int backgroundNice = 10;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), backgroundNice);
#endif
}

} // namespace

void MapJobRunner::run(const std::stop_token& stop) {
  lowerPriority();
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
      flag = std::make_shared<std::atomic<bool>>(false);
      m_runningCancel = flag;
      m_runningYields = m_waitingYields;
      m_running = true;
    }
    job(*flag);
  }
}

} // namespace quellora
