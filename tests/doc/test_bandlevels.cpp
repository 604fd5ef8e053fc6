// Third-octave band levels in 100 ms frames and the distance of two such
// pictures: its bands, its offset taken away, what it counts.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <vector>

#include "doc/BandLevels.h"

namespace quellora {

namespace {

std::vector<float> noise(double seconds, int rate, float level, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> normal(0.0f, level);
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (float& v : samples)
    v = normal(random);
  return samples;
}

} // namespace

TEST(BandLevels, ThirdOctavesFromFiftyHertzUpToTheTopOrNearHalfTheRate) {
  const struct {
    double rate;
    std::size_t bands;
    double highest;
  } cases[] = {
      {44100, 26, 16000.0}, {48000, 26, 16000.0}, {32000, 25, 12699.2}, {16000, 22, 6349.6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::vector<double> centres = bandCentres(c.rate);
    ASSERT_EQ(centres.size(), c.bands);
    EXPECT_NEAR(centres.front(), 49.6, 0.1);
    EXPECT_NEAR(centres.back(), c.highest, 0.1);
    EXPECT_LE(centres.back(), 0.45 * c.rate * 1.001);
  }
}

TEST(BandLevels, FramesOfATenthOfASecond) {
  const std::vector<float> samples = noise(3.0, 44100, 0.1f, 1);
  const BandLevels levels = bandLevels(samples.data(), samples.size(), 44100);
  // Frames 4410 samples apart whose window of 8192 samples fits.
  EXPECT_EQ(levels.frames, 29);
  EXPECT_EQ(levels.db.size(), levels.centres.size() * 29);
  // White noise: each band a third of an octave wide holds power in
  // proportion to its width, about 1 dB more for every third octave.
  const double rise = (levels.at(10, 25) - levels.at(10, 5)) / 20.0;
  EXPECT_NEAR(rise, 1.0, 0.3);
}

TEST(BandLevels, TheDistanceTakesAwayOneOffsetAndCountsEveryOtherDifference) {
  const std::vector<float> a = noise(3.0, 44100, 0.1f, 1);
  std::vector<float> louder = a;
  for (float& v : louder)
    v *= 3.0f;
  const BandLevels levelsA = bandLevels(a.data(), a.size(), 44100);
  EXPECT_NEAR(bandDistance(levelsA, levelsA), 0.0, 1e-9);
  EXPECT_NEAR(bandDistance(levelsA, bandLevels(louder.data(), louder.size(), 44100)), 0.0, 1e-6);
  // Louder in its second half only: half the frames 6 dB apart from the
  // rest, 3 dB either side of the one offset.
  std::vector<float> stepped = a;
  for (std::size_t i = stepped.size() / 2; i < stepped.size(); ++i)
    stepped[i] *= 2.0f;
  const BandLevels levelsStepped = bandLevels(stepped.data(), stepped.size(), 44100);
  EXPECT_NEAR(bandDistance(levelsA, levelsStepped), 3.0, 0.3);
  // Two noises of the same colour differ by their noise alone.
  const std::vector<float> b = noise(3.0, 44100, 0.1f, 2);
  const double apart = bandDistance(levelsA, bandLevels(b.data(), b.size(), 44100));
  EXPECT_GT(apart, 0.5);
  EXPECT_LT(apart, 3.0);
  EXPECT_THROW(bandDistance(levelsA, BandLevels{}), std::invalid_argument);
}

} // namespace quellora
