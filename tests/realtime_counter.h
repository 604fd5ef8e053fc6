// SPDX-License-Identifier: MIT
#pragma once
// What one thread allocates, frees and locks while a RealtimeCounter lives on
// it: the audio thread's rules made countable. A test program that links
// realtime_counter.cpp has its global operator new and delete and
// pthread_mutex_lock replaced by counting versions (only one file of a
// program may replace them); counting is switched on per thread, so other
// threads are not disturbed.

namespace quellora {

class RealtimeCounter {
public:
  RealtimeCounter();
  ~RealtimeCounter();
  RealtimeCounter(const RealtimeCounter&) = delete;
  RealtimeCounter& operator=(const RealtimeCounter&) = delete;

  long allocations() const;
  long frees() const;
  long locks() const;
};

} // namespace quellora
