// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for frames rendered ahead, tens of megabytes at a time: taken in
// huge pages where the system gives them on request (a page fault per
// 2 MiB instead of per 4 KiB), and left unset by resize, since every value
// is rendered into before it is read.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace quellora {

template <class T> struct AheadAllocator {
  using value_type = T;
  // Huge pages come in this size, and only at this alignment.
  static constexpr std::size_t HugePage = std::size_t{2} << 20;

  AheadAllocator() = default;
  template <class U> AheadAllocator(const AheadAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T) - HugePage)
      throw std::bad_alloc();
    return static_cast<T*>(allocateBytes(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { releaseBytes(p); }

  template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
  template <class U, class... Args> void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const AheadAllocator&, const AheadAllocator&) { return true; }

private:
  static void* allocateBytes(std::size_t bytes);
  static void releaseBytes(void* p) noexcept;
};

template <class T> using AheadBuffer = std::vector<T, AheadAllocator<T>>;

} // namespace quellora
