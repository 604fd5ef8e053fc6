// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/MeterPipeline.h"

#include <algorithm>

namespace quellora {

// Hands each block to the meters through a ring of Slots entries, or calls them directly in the
// publishing thread when not threaded. m_published counts blocks handed out and m_taken those each
// meter has finished; both only grow, and modulo Slots they give the ring index. One lock guards
// the counts and flags, and one condition variable announces every change. One thread publishes:
// slot, fill, publish for each block, then finish.
MeterPipeline::MeterPipeline(std::vector<Meter> meters, std::size_t blockValues, bool threaded)
    : m_meters(std::move(meters)), m_blockValues(blockValues), m_threaded(threaded),
      m_storage(blockValues * (threaded ? Slots : 1)), m_blocks(Slots),
      m_taken(m_meters.size(), 0) {
  if (!m_threaded)
    return;
  for (std::size_t m = 0; m < m_meters.size(); ++m)
    m_threads.emplace_back([this, m] { run(m); });
}

MeterPipeline::~MeterPipeline() {
  {
    const std::lock_guard guard(m_lock);
    m_stopped = true;
  }
  m_changed.notify_all();
  for (std::thread& t : m_threads)
    if (t.joinable())
      t.join();
}

std::size_t MeterPipeline::oldestTaken() const {
  // With no meters nothing is outstanding, so waitForRoom never blocks.
  return m_taken.empty() ? m_published : *std::min_element(m_taken.begin(), m_taken.end());
}

void MeterPipeline::waitForRoom(std::unique_lock<std::mutex>& lock) {
  // With 16 published and the slowest meter at 0 the ring is full; once that meter reaches 1,
  // entry 16 % 16 = 0 is free again.
  m_changed.wait(lock, [this] { return m_failure || m_published - oldestTaken() < Slots; });
  if (m_failure)
    std::rethrow_exception(m_failure);
}

double* MeterPipeline::slot() {
  if (!m_threaded)
    return m_storage.data();
  std::unique_lock lock(m_lock);
  waitForRoom(lock);
  // The caller fills the slot without the lock: no meter reads past m_published.
  return m_storage.data() + (m_published % Slots) * m_blockValues;
}

void MeterPipeline::publish(int frames) {
  if (!m_threaded) {
    add(m_storage.data(), frames);
    return;
  }
  {
    const std::lock_guard guard(m_lock);
    // No wait here, since the room slot found lasts until m_published moves.
    m_blocks[m_published % Slots] = {m_storage.data() + (m_published % Slots) * m_blockValues,
                                     frames};
    ++m_published;
  }
  m_changed.notify_all();
}

void MeterPipeline::publishShared(const double* v, int frames) {
  if (!m_threaded) {
    add(v, frames);
    return;
  }
  {
    std::unique_lock lock(m_lock);
    waitForRoom(lock);
    m_blocks[m_published % Slots] = {v, frames};
    ++m_published;
  }
  m_changed.notify_all();
}

void MeterPipeline::add(const double* v, int frames) {
  for (const Meter& meter : m_meters)
    meter(v, frames);
}

void MeterPipeline::finish() {
  {
    const std::lock_guard guard(m_lock);
    m_closed = true;
  }
  m_changed.notify_all();
  for (std::thread& t : m_threads)
    t.join();
  m_threads.clear();
  if (m_failure)
    std::rethrow_exception(m_failure);
}

void MeterPipeline::run(std::size_t meter) {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(m_lock);
      m_changed.wait(
          lock, [&] { return m_stopped || m_failure || m_closed || m_taken[meter] < m_published; });
      // Closing alone does not end a meter that still has blocks to take; stopping or a failure
      // drops them.
      if (m_stopped || m_failure || m_taken[meter] == m_published)
        return;
      block = m_blocks[m_taken[meter] % Slots];
    }
    try {
      m_meters[meter](block.v, block.frames);
    } catch (...) {
      {
        const std::lock_guard guard(m_lock);
        if (!m_failure)
          m_failure = std::current_exception();
      }
      m_changed.notify_all();
      return;
    }
    {
      const std::lock_guard guard(m_lock);
      // Counted only after measuring, so the block cannot be overwritten while in use.
      ++m_taken[meter];
    }
    m_changed.notify_all();
  }
}

} // namespace quellora
