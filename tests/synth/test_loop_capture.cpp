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

std::int64_t EnvNumber(const char* Name) {
  const char* Text = std::getenv(Name);
  return Text == nullptr ? -1 : std::atoll(Text);
}

// The recording: 16-bit stereo frames, left first.
struct TCapture {
  std::vector<std::int16_t> Samples;
  std::int64_t Frames() const { return static_cast<std::int64_t>(Samples.size() / 2); }

  // Mean power of frames [From, From + Count) in dB.
  double LevelDb(std::int64_t From, std::int64_t count) const {
    double Sum = 0.0;
    for (std::int64_t I = 2 * From; I < 2 * (From + count); ++I)
      Sum += static_cast<double>(Samples[static_cast<std::size_t>(I)]) *
             Samples[static_cast<std::size_t>(I)];
    return 10.0 * std::log10(Sum / static_cast<double>(2 * count) + 1e-9);
  }
  // The largest step |x[n] - x[n-1]| of either channel for n in [From, To).
  int LargestStep(std::int64_t From, std::int64_t To) const {
    int Largest = 0;
    for (std::int64_t N = From; N < To; ++N)
      for (int C = 0; C < 2; ++C) {
        const auto At = static_cast<std::size_t>(2 * N + C);
        Largest = std::max(Largest, std::abs(Samples[At] - Samples[At - 2]));
      }
    return Largest;
  }
  // The largest of the steps of windows as long as a loop point's, tiled
  // over [From, To).
  int LargestWindowStep(std::int64_t From, std::int64_t To) const {
    constexpr int Length = FadeFrames + 2 * Guard;
    int Largest = 0;
    for (std::int64_t W = From; W + Length <= To; W += Length)
      Largest = std::max(Largest, LargestStep(W, W + Length));
    return Largest;
  }
};

// The steps at a loop point Jump: over the fade and a few frames around it.
int StepAtJump(const TCapture& C, std::int64_t Jump) {
  return C.LargestStep(Jump - Guard, Jump + FadeFrames + Guard);
}
// The noise's own steps in windows around the loop point, before and after.
int StepsAround(const TCapture& C, std::int64_t Jump) {
  return std::max(C.LargestWindowStep(Jump - Neighbourhood, Jump - Guard),
                  C.LargestWindowStep(Jump + FadeFrames + Guard, Jump + Neighbourhood));
}

} // namespace

TEST(LoopCapture, PassesShareTheirEnvelopeAndTheLoopPointsDoNotClick) {
  const char* Path = std::getenv("QUELLORA_LOOP_CAPTURE");
  if (Path == nullptr)
    GTEST_SKIP() << "no recording (test_playback_server.sh makes one)";
  const std::int64_t At = EnvNumber("QUELLORA_LOOP_AT");
  const std::int64_t Length = EnvNumber("QUELLORA_LOOP_FRAMES");
  const std::int64_t Passes = EnvNumber("QUELLORA_LOOP_PASSES");
  ASSERT_GE(At, 0);
  ASSERT_GE(Length, 2 * Neighbourhood);
  ASSERT_GE(Passes, 2);

  TCapture C;
  {
    std::ifstream In(Path, std::ios::binary);
    ASSERT_TRUE(In) << Path;
    const std::vector<char> Bytes((std::istreambuf_iterator<char>(In)), {});
    C.Samples.resize(Bytes.size() / 2);
    for (std::size_t I = 0; I < C.Samples.size(); ++I)
      C.Samples[I] = static_cast<std::int16_t>(static_cast<unsigned char>(Bytes[2 * I]) |
                                               (static_cast<unsigned char>(Bytes[2 * I + 1]) << 8));
  }
  ASSERT_GE(C.Frames(), At + Passes * Length) << "the recording ends early";

  // Each pass's envelope against the first one's, window by window.
  double Widest = 0.0;
  for (std::int64_t P = 1; P < Passes; ++P)
    for (std::int64_t W = 0; W + EnvelopeWindow <= Length; W += EnvelopeWindow) {
      const double First = C.LevelDb(At + W, EnvelopeWindow);
      const double Now = C.LevelDb(At + P * Length + W, EnvelopeWindow);
      Widest = std::max(Widest, std::abs(Now - First));
      EXPECT_NEAR(Now, First, 1.0) << "pass " << P + 1 << ", window at " << W << " frames";
    }
  std::cout << "passes differ by at most " << Widest << " dB\n";

  for (std::int64_t K = 1; K < Passes; ++K) {
    const std::int64_t Jump = At + K * Length;
    const int AtJump = StepAtJump(C, Jump);
    const int Around = StepsAround(C, Jump);
    std::cout << "loop point " << K << ": largest step " << AtJump << ", around it " << Around
              << '\n';
    EXPECT_LE(AtJump, Around) << "a click at loop point " << K;
  }
}

} // namespace quellora
