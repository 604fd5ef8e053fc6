// The CPU count that sizes thread pools follows the affinity mask, not the
// machine.

#include <gtest/gtest.h>

#include "cpu_confinement.h"
#include "doc/UsableCpus.h"

namespace quellora {

TEST(UsableCpus, CountsTheCpusOfTheAffinityMask) {
  const std::vector<int> cpus = allowedCpus();
  ASSERT_FALSE(cpus.empty());
  EXPECT_EQ(usableCpuCount(), static_cast<int>(cpus.size()));
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    if (count > cpus.size())
      continue;
    int seen = 0;
    ASSERT_TRUE(runConfined(cpus, count, [&] { seen = usableCpuCount(); }));
    EXPECT_EQ(seen, static_cast<int>(count));
  }
}

} // namespace quellora
