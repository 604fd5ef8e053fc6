// SPDX-License-Identifier: MIT
#include "realtime_counter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

namespace {

// Replaces the global allocation operators and interposes pthread_mutex_lock to count what one
// thread allocates, frees and locks. Constructing a RealtimeCounter starts the count and
// destroying it stops it; otherwise the hooks only forward. Flag and tallies are thread-local, so
// other threads don't disturb them.
thread_local bool counting = false;
thread_local long allocations = 0;
thread_local long frees = 0;
thread_local long locks = 0;

void* countedAlloc(std::size_t size) {
  if (counting)
    ++allocations;
  // malloc(0) may return null, which would look like exhaustion here, so zero asks for one byte.
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}

void countedFree(void* p) noexcept {
  if (counting && p != nullptr)
    ++frees;
  std::free(p);
}

using MutexLock = int (*)(pthread_mutex_t*);

} // namespace

namespace quellora {

// Counters on one thread share these tallies: constructing a second resets the first's.
RealtimeCounter::RealtimeCounter() {
  ::allocations = ::frees = ::locks = 0;
  counting = true;
}

RealtimeCounter::~RealtimeCounter() {
  counting = false;
}

long RealtimeCounter::allocations() const {
  return ::allocations;
}

long RealtimeCounter::frees() const {
  return ::frees;
}

long RealtimeCounter::locks() const {
  return ::locks;
}

} // namespace quellora

// Every std::mutex lock of the program (and of a library it loads) passes
// through here.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  // RTLD_NEXT skips this definition, which would otherwise call itself.
  static const auto next = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  if (counting)
    ++locks;
  return next(mutex);
}

void* operator new(std::size_t size) {
  return countedAlloc(size);
}
void* operator new[](std::size_t size) {
  return countedAlloc(size);
}
// The standard library asks for temporary buffers without exceptions; they
// come back through delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Can't use countedAlloc: its bad_alloc would terminate the program in a noexcept function.
  if (counting)
    ++allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  countedFree(p);
}
void operator delete[](void* p) noexcept {
  countedFree(p);
}
// free needs no size, so it is dropped.
void operator delete(void* p, std::size_t) noexcept {
  countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  countedFree(p);
}
