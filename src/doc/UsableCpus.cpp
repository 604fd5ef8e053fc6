// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/UsableCpus.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <thread>

namespace quellora {

namespace {

// Masks beyond this many CPUs are not tried.
constexpr int MaxMaskCpus = 1 << 16;

int machineCpuCount() {
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace

int usableCpuCount() {
  // The kernel refuses a mask smaller than its own: grow until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= MaxMaskCpus; cpus *= 2) {
    cpu_set_t* mask = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (!mask)
      break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    const bool read = sched_getaffinity(0, bytes, mask) == 0;
    const int count = read ? CPU_COUNT_S(bytes, mask) : 0;
    const bool tooSmall = !read && errno == EINVAL;
    CPU_FREE(mask);
    if (read)
      return std::max(count, 1);
    if (!tooSmall)
      break;
  }
  return machineCpuCount();
}

} // namespace quellora
