// SPDX-License-Identifier: MIT
#pragma once
// Hand-overs between one producer thread and one consumer thread through
// atomics alone: neither side ever waits for the other, so the audio thread
// may take either side.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quellora {

// A bounded queue of values; push fails when it is full, pop when empty.
template <class T, std::size_t Capacity> class SpscRing {
  static_assert((Capacity & (Capacity - 1)) == 0, "a power of two");

public:
  bool push(const T& value) noexcept {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) == Capacity)
      return false;
    m_slots[tail % Capacity] = value;
    m_tail.store(tail + 1, std::memory_order_release);
    return true;
  }
  // For the producer: a push would fail (it stays possible once it is not).
  bool full() const noexcept {
    return m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire) ==
           Capacity;
  }
  bool pop(T& value) noexcept {
    const std::size_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tail.load(std::memory_order_acquire))
      return false;
    value = m_slots[head % Capacity];
    m_head.store(head + 1, std::memory_order_release);
    return true;
  }

private:
  std::array<T, Capacity> m_slots{};
  std::atomic<std::size_t> m_head{0};
  std::atomic<std::size_t> m_tail{0};
};

// The latest of a value that one thread writes whole and another reads
// whole: three slots, one the writer's, one the reader's and one between,
// swapped by one atomic exchange on either side.
template <class T> class TripleBuffer {
public:
  // The writer's slot, to fill before publish.
  T& back() noexcept { return m_slots[m_back]; }
  void publish() noexcept {
    m_back = m_middle.exchange(m_back | Fresh, std::memory_order_acq_rel) & Index;
  }
  // The reader: takes the latest published value when there is one; true
  // then. current() is the value taken last.
  bool take() noexcept {
    if ((m_middle.load(std::memory_order_relaxed) & Fresh) == 0)
      return false;
    m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & Index;
    return true;
  }
  const T& current() const noexcept { return m_slots[m_front]; }

private:
  static constexpr std::uint32_t Fresh = 4;
  static constexpr std::uint32_t Index = 3;
  std::array<T, 3> m_slots{};
  std::uint32_t m_back = 0;
  std::uint32_t m_front = 1;
  std::atomic<std::uint32_t> m_middle{2};
};

} // namespace quellora
