// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/AheadBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace quellora {

namespace {

void* allocateAheadBytes(std::size_t bytes, std::size_t hugePage) {
  if (bytes < hugePage) {
    // malloc(0) may return null, which would pass for a failure below.
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr)
      throw std::bad_alloc();
    return p;
  }
  // Whole huge pages, so 3 MiB becomes 4 MiB; the sum cannot wrap because allocate's limit leaves
  // room for it.
  const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
  void* p = std::aligned_alloc(hugePage, rounded);
  if (p == nullptr)
    throw std::bad_alloc();
  // Only a hint: without huge pages the memory works the same.
  madvise(p, rounded, MADV_HUGEPAGE);
  return p;
}

} // namespace

template <class T> void* AheadAllocator<T>::allocateBytes(std::size_t bytes) {
  return allocateAheadBytes(bytes, HugePage);
}

template <class T> void AheadAllocator<T>::releaseBytes(void* p) noexcept {
  // Fits both malloc and aligned_alloc blocks, so the size isn't needed.
  std::free(p);
}

// The member bodies above are visible only here, so each element type needs its line to link.
template struct AheadAllocator<std::int16_t>;
template struct AheadAllocator<double>;

} // namespace quellora
