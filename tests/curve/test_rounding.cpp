// The project's one rounding of reals to integers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "curve/Rounding.h"
#include "curve/TimeText.h"

namespace quellora {

namespace {

// Checks that roundHalfEven sends halves to the even neighbour and that formatTime rounds tenths
// likewise.
TEST(RoundHalfEven, HalvesGoToTheEvenIntegerOthersToTheNearest) {
  const struct {
    double x, expected;
  } cases[] = {{0.5, 0.0},   {1.5, 2.0},    {2.5, 2.0},    {-0.5, -0.0},   {-1.5, -2.0},
               {-2.5, -2.0}, {2.4999, 2.0}, {2.5001, 3.0}, {1e300, 1e300}, {-7.0, -7.0}};
  for (const auto& c : cases)
    EXPECT_EQ(roundHalfEven(c.x), c.expected) << c.x;
  // Not-a-number equals nothing, itself included, so it cannot join the table.
  EXPECT_TRUE(std::isnan(roundHalfEven(std::numeric_limits<double>::quiet_NaN())));
}

TEST(RoundHalfEven, TimeTextRoundsTenthsHalvesToEven) {
  EXPECT_EQ(formatTime(0.05), "0");
  // 0.25 s is 2.5 tenths, which goes to 2.
  EXPECT_EQ(formatTime(0.25), "0.2s");
  // 3600 + 120 + 5.5 seconds.
  EXPECT_EQ(formatTime(3725.5), "1h2m5.5s");
}

} // namespace

} // namespace quellora
