// A looped playback as the sound server recorded it (test_playback_server.sh
// hands the recording over): every pass of the loop has the same level
// envelope, and the sound steps no further at a loop point than the noise
// itself does from sample to sample around it. Skipped without a recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace quellora {

namespace {

constexpr int FadeFrames = 257;
// Frames on either side of the fade that count to the loop point.
constexpr int Guard = 32;
// The level envelope's windows (250 ms: long enough that the noise's own
// fluctuation of level stays well inside 1 dB) and the neighbourhood of a
// loop point whose steps the loop point is measured against (250 ms each
// side).
constexpr int EnvelopeWindow = 11025;
constexpr int Neighbourhood = 11025;

std::int64_t envNumber(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? -1 : std::atoll(text);
}

// The recording: 16-bit stereo frames, left first.
struct Capture {
  std::vector<std::int16_t> samples;
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }

  // Mean power of frames [From, From + Count) in dB.
  double levelDb(std::int64_t from, std::int64_t count) const {
    double sum = 0.0;
    for (std::int64_t i = 2 * from; i < 2 * (from + count); ++i)
      sum += static_cast<double>(samples[static_cast<std::size_t>(i)]) *
             samples[static_cast<std::size_t>(i)];
    return 10.0 * std::log10(sum / static_cast<double>(2 * count) + 1e-9);
  }
  // The largest step |x[n] - x[n-1]| of either channel for n in [From, To).
  int largestStep(std::int64_t from, std::int64_t to) const {
    int largest = 0;
    for (std::int64_t n = from; n < to; ++n)
      for (int c = 0; c < 2; ++c) {
        const auto at = static_cast<std::size_t>(2 * n + c);
        largest = std::max(largest, std::abs(samples[at] - samples[at - 2]));
      }
    return largest;
  }
  // The largest of the steps of windows as long as a loop point's, tiled
  // over [From, To).
  int largestWindowStep(std::int64_t from, std::int64_t to) const {
    constexpr int length = FadeFrames + 2 * Guard;
    int largest = 0;
    for (std::int64_t w = from; w + length <= to; w += length)
      largest = std::max(largest, largestStep(w, w + length));
    return largest;
  }
};

// The steps at a loop point Jump: over the fade and a few frames around it.
int stepAtJump(const Capture& c, std::int64_t jump) {
  return c.largestStep(jump - Guard, jump + FadeFrames + Guard);
}
// The noise's own steps in windows around the loop point, before and after.
int stepsAround(const Capture& c, std::int64_t jump) {
  return std::max(c.largestWindowStep(jump - Neighbourhood, jump - Guard),
                  c.largestWindowStep(jump + FadeFrames + Guard, jump + Neighbourhood));
}

} // namespace

TEST(LoopCapture, PassesShareTheirEnvelopeAndTheLoopPointsDoNotClick) {
  const char* path = std::getenv("QUELLORA_LOOP_CAPTURE");
  if (path == nullptr)
    GTEST_SKIP() << "no recording (test_playback_server.sh makes one)";
  const std::int64_t at = envNumber("QUELLORA_LOOP_AT");
  const std::int64_t length = envNumber("QUELLORA_LOOP_FRAMES");
  const std::int64_t passes = envNumber("QUELLORA_LOOP_PASSES");
  ASSERT_GE(at, 0);
  ASSERT_GE(length, 2 * Neighbourhood);
  ASSERT_GE(passes, 2);

  Capture c;
  {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    c.samples.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < c.samples.size(); ++i)
      c.samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  ASSERT_GE(c.frames(), at + passes * length) << "the recording ends early";

  // Each pass's envelope against the first one's, window by window.
  double widest = 0.0;
  for (std::int64_t p = 1; p < passes; ++p)
    for (std::int64_t w = 0; w + EnvelopeWindow <= length; w += EnvelopeWindow) {
      const double first = c.levelDb(at + w, EnvelopeWindow);
      const double now = c.levelDb(at + p * length + w, EnvelopeWindow);
      widest = std::max(widest, std::abs(now - first));
      EXPECT_NEAR(now, first, 1.0) << "pass " << p + 1 << ", window at " << w << " frames";
    }
  std::cout << "passes differ by at most " << widest << " dB\n";

  for (std::int64_t k = 1; k < passes; ++k) {
    const std::int64_t jump = at + k * length;
    const int atJump = stepAtJump(c, jump);
    const int around = stepsAround(c, jump);
    std::cout << "loop point " << k << ": largest step " << atJump << ", around it " << around
              << '\n';
    EXPECT_LE(atJump, around) << "a click at loop point " << k;
  }
}

} // namespace quellora
