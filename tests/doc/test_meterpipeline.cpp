// The meters beside a render take every block in order, on threads of
// their own or in the publishing one, whether the blocks are copied into
// slots or measured where they lie; a meter's failure reaches the render,
// and a render given up stops them.

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "doc/MeterPipeline.h"

namespace quellora {

namespace {

constexpr std::size_t BlockValues = 64;

// What a meter saw: every value of every block, in order.
struct Seen {
  std::vector<double> values;
  MeterPipeline::Meter meter() {
    return [this](const double* v, int frames) { values.insert(values.end(), v, v + frames * 2); };
  }
};

TEST(MeterPipeline, EveryMeterTakesEveryBlockInOrder) {
  const int blocks = 5 * MeterPipeline::Slots + 3; // more than the slots hold
  std::vector<double> shared(static_cast<std::size_t>(blocks) * BlockValues);
  std::iota(shared.begin(), shared.end(), 0.0);
  for (const bool threaded : {true, false})
    for (const bool copied : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (threaded ? "threaded" : "inline") << ", " << (copied ? "copied" : "shared"));
      Seen a, b;
      MeterPipeline pipeline({a.meter(), b.meter()}, BlockValues, threaded);
      std::vector<double> expected;
      for (int k = 0; k < blocks; ++k) {
        const int frames = 1 + k % (BlockValues / 2); // blocks of every size up to the slot
        const double* v = shared.data() + static_cast<std::size_t>(k) * BlockValues;
        expected.insert(expected.end(), v, v + frames * 2);
        if (copied) {
          std::copy(v, v + frames * 2, pipeline.slot());
          pipeline.publish(frames);
        } else {
          pipeline.publishShared(v, frames);
        }
      }
      pipeline.finish();
      EXPECT_EQ(a.values, expected);
      EXPECT_EQ(b.values, expected);
    }
}

TEST(MeterPipeline, AMetersFailureReachesThePublisher) {
  for (const bool threaded : {true, false}) {
    SCOPED_TRACE(threaded);
    Seen fine;
    int taken = 0;
    MeterPipeline pipeline({fine.meter(),
                            [&](const double*, int) {
                              if (++taken == 3)
                                throw std::runtime_error("the meter failed");
                            }},
                           BlockValues, threaded);
    const std::vector<double> block(BlockValues, 1.0);
    // Publishing goes on until the failure shows, at the latest once the
    // slots are full; finish reports it too.
    EXPECT_THROW(
        {
          for (int k = 0; k < 10 * MeterPipeline::Slots; ++k) {
            std::copy(block.begin(), block.end(), pipeline.slot());
            pipeline.publish(BlockValues / 2);
          }
          pipeline.finish();
        },
        std::runtime_error);
  }
}

TEST(MeterPipeline, ARenderGivenUpStopsTheMeters) {
  Seen a;
  {
    MeterPipeline pipeline({a.meter()}, BlockValues, true);
    const std::vector<double> block(BlockValues, 2.0);
    for (int k = 0; k < 3; ++k)
      pipeline.publishShared(block.data(), BlockValues / 2);
  } // no finish: the destructor stops and joins the thread
  EXPECT_LE(a.values.size(), 3 * BlockValues);
}

} // namespace

} // namespace quellora
