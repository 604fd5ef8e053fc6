// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How many threads work in parallel is a matter of the CPUs this process may
// run on, not of the machine's: taskset, cgroups and containers narrow the
// affinity mask, and threads beyond it only take turns.

namespace quellora {

// The CPUs in the calling thread's affinity mask, at least 1; the machine's
// count when the mask cannot be read.
int usableCpuCount();

} // namespace quellora
