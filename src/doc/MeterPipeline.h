// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Measures blocks of frames on threads of their own while the render that
// makes them goes on: each meter takes every block, in order, on its own
// thread, and the render waits only when every slot is still being
// measured. On a single CPU the meters run in the render's thread instead,
// as each block is published.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quellora {

class MeterPipeline {
public:
  using Meter = std::function<void(const double* v, int frames)>;
  static constexpr int Slots = 16;

  // Blocks of at most BlockValues doubles; Threaded false runs the meters
  // in the publishing thread.
  MeterPipeline(std::vector<Meter> meters, std::size_t blockValues, bool threaded);
  // Stops the meters where they are (a cancelled render).
  ~MeterPipeline();
  MeterPipeline(const MeterPipeline&) = delete;
  MeterPipeline& operator=(const MeterPipeline&) = delete;

  // A slot of BlockValues doubles to fill and then publish; it stays the
  // meters' until they have taken it. Rethrows a meter's failure.
  double* slot();
  // The slot just filled, Frames frames of it.
  void publish(int frames);
  // Frames frames of V, which stay as they are until finish returns: they
  // are measured where they lie.
  void publishShared(const double* v, int frames);
  // Waits until every meter has taken every block; rethrows a meter's
  // failure.
  void finish();

private:
  struct Block {
    const double* v = nullptr;
    int frames = 0;
  };

  void run(std::size_t meter);
  // Waits for a free entry; the caller holds Lock.
  void waitForRoom(std::unique_lock<std::mutex>& lock);
  void add(const double* v, int frames);
  std::size_t oldestTaken() const;

  std::vector<Meter> m_meters;
  std::size_t m_blockValues;
  bool m_threaded;
  std::vector<double> m_storage;
  std::vector<Block> m_blocks;
  std::size_t m_published = 0;
  std::vector<std::size_t> m_taken; // per meter
  bool m_closed = false;
  bool m_stopped = false;
  std::exception_ptr m_failure;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::thread> m_threads;
};

} // namespace quellora
