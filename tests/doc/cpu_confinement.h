#pragma once
// Runs a check on a thread of its own confined to a few of the CPUs the test
// may use, as taskset confines a process.

#include <sched.h>

#include <functional>
#include <thread>
#include <vector>

namespace quellora {

// The CPUs in the calling thread's affinity mask, in order.
inline std::vector<int> allowedCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mask))
        cpus.push_back(c);
  return cpus;
}

// Check on a thread that may run on the first Count of Cpus only; false
// when the mask cannot be set.
inline bool runConfined(const std::vector<int>& cpus, std::size_t count,
                        const std::function<void()>& check) {
  bool confined = false;
  std::thread worker([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (std::size_t i = 0; i < count && i < cpus.size(); ++i)
      CPU_SET(cpus[i], &mask);
    confined = sched_setaffinity(0, sizeof(mask), &mask) == 0;
    if (confined)
      check();
  });
  worker.join();
  return confined;
}

} // namespace quellora
