// SPDX-License-Identifier: MIT
// The runtime library plays what the command line renders: a fresh engine
// with a design, a seed and a rate gives exactly the samples of
// `quellora-cli render DOC --seed S --rate R --bits 32f`, in any block sizes
// up to its largest, planar or interleaved, in stereo or as the left channel
// alone.

#include <random>

#include "runtime_support.h"

namespace quellora::runtimetest {
namespace {

constexpr double Seconds = 1.5;

struct BlockPattern {
  const char* name;
  std::function<std::uint32_t(int)> sizes;
};

std::vector<BlockPattern> blockPatterns(std::uint32_t maxBlock) {
  auto random = std::make_shared<std::mt19937>(7);
  return {
      {"max", [=](int) { return maxBlock; }},
      {"256", [](int) { return 256u; }},
      {"1 then max", [=](int k) { return k < 3000 ? 1u : maxBlock; }},
      {"random",
       [=](int) { return std::uniform_int_distribution<std::uint32_t>(1, maxBlock)(*random); }},
      {"primes",
       [=](int k) {
         return std::min(maxBlock, std::array<std::uint32_t, 5>{441, 1, 4093, 17, 2}[k % 5]);
       }},
  };
}

TEST(RuntimeContract, PlaysTheCommandLinesFloatRender) {
  struct Case {
    std::string doc;
    int rate;
    std::uint32_t seed;
    std::uint32_t maxBlock;
  };
  const std::string wind = exampleFile("wind.crv"), wide = testData("runtime/wide.crv");
  const Case cases[] = {
      {wind, 44100, 0, 4096},
      {wind, 48000, 12345, 4096},
      {exampleFile("sweep.crv"), 96000, 0x9E3779B9u, 8192},
      {exampleFile("rain.crv"), 44100, 1, 512},
      {wide, 48000, 77, 4096},
      {wide, 96000, 0, 4096},
  };
  for (const Case& c : cases) {
    const std::string& path = c.doc;
    SCOPED_TRACE(testing::Message() << c.doc << " at " << c.rate << " Hz, seed " << c.seed);
    const std::vector<float> want = cliRender(path, c.seed, c.rate, Seconds);
    ASSERT_FALSE(want.empty());
    const std::size_t frames = want.size() / 2;
    DocumentHandle doc = loadFile(path);
    for (const BlockPattern& pattern : blockPatterns(c.maxBlock)) {
      for (const Layout layout : {Layout::Planar, Layout::Interleaved}) {
        for (const std::uint32_t channels : {2u, 1u}) {
          SCOPED_TRACE(testing::Message() << "blocks " << pattern.name << ", "
                                          << (layout == Layout::Planar ? "planar" : "interleaved")
                                          << ", " << channels << " channel(s)");
          EngineHandle engine = makeEngine(configOf(c.rate, c.seed, c.maxBlock));
          ASSERT_EQ(qlr_engine_set_document(engine.get(), doc.get()), QLR_OK);
          const std::vector<float> got =
              pull(engine.get(), frames, channels, layout, pattern.sizes);
          if (channels == 2)
            ASSERT_EQ(got, want);
          else
            ASSERT_EQ(got, leftOf(want));
        }
      }
    }
  }
}

} // namespace
} // namespace quellora::runtimetest
