// Sections driven past what their formulas can take recover: a frequency
// swept above half the sample rate, and a gain of thousands of dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "test_filter_support.h"

namespace quellora {

using namespace synthtest;

namespace {

constexpr int Rate = 44100;

// Renders Seconds of sound in one-frame pieces and checks after each frame
// that every section's state is finite when Finite is asked for.
std::vector<std::int16_t> renderLeft(Rig& s, double seconds, bool checkFinite) {
  const int frames = static_cast<int>(seconds * Rate);
  std::vector<std::int16_t> left(frames);
  std::int16_t frame[2];
  for (int i = 0; i < frames; ++i) {
    renderNoise(s.chains, frame, RenderRequest::fresh(), 2);
    left[i] = frame[0];
    if (checkFinite)
      for (const SectionPair& f : s.chains.sections) {
        EXPECT_TRUE(std::isfinite(f.left.z1) && std::isfinite(f.left.z2)) << "frame " << i;
        if (!std::isfinite(f.left.z1) || !std::isfinite(f.left.z2))
          return left;
      }
  }
  return left;
}

int maxDifference(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                  double from, double to) {
  int max = 0;
  for (int i = static_cast<int>(from * Rate); i < static_cast<int>(to * Rate); ++i)
    max = std::max(max, std::abs(a[i] - b[i]));
  return max;
}

int countAt(const std::vector<std::int16_t>& a, std::int16_t v, double from, double to) {
  int n = 0;
  for (int i = static_cast<int>(from * Rate); i < static_cast<int>(to * Rate); ++i)
    n += a[i] == v;
  return n;
}

int peak(const std::vector<std::int16_t>& a, double from, double to) {
  int max = 0;
  for (int i = static_cast<int>(from * Rate); i < static_cast<int>(to * Rate); ++i)
    max = std::max(max, std::abs(int(a[i])));
  return max;
}

} // namespace

// A sweep to 30 kHz and back: the section's state stays finite all the way
// and, once the frequency is back, it sounds like a section that never
// swept. Held at half the sample rate, the peak and shelf shapes leave a
// pole on the unit circle: they ring loudly (but finitely) there, while
// the other shapes stay in range throughout.
TEST(FilterRecovery, SweepPastHalfTheSampleRateAndBack) {
  const struct {
    FilterType type;
    bool staysInRange;
  } cases[] = {{FilterType::LowPass, true},   {FilterType::HighPass, true},
               {FilterType::BandPass, true},  {FilterType::Notch, true},
               {FilterType::Peak, false},     {FilterType::LowShelf, false},
               {FilterType::HighShelf, false}};
  for (const auto& c : cases) {
    Rig swept;
    swept.filters.push_back(makeFilter(
        c.type, {{0.0, 1000.0}, {0.4, 30000.0}, {0.6, 30000.0}, {1.0, 1000.0}, {10.0, 1000.0}},
        {{0.0, 50.0}}, {{0.0, 6.0}}));
    swept.amp = makeAmplitude({{0.0, -20.0}});
    swept.start();
    const auto a = renderLeft(swept, 1.5, true);

    Rig steady;
    steady.filters.push_back(makeFilter(c.type, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 6.0}}));
    steady.amp = makeAmplitude({{0.0, -20.0}});
    steady.start();
    const auto b = renderLeft(steady, 1.5, false);

    if (c.staysInRange) {
      EXPECT_EQ(countAt(a, -16380, 0.0, 1.5), 0) << int(c.type);
      EXPECT_EQ(countAt(a, 16380, 0.0, 1.5), 0) << int(c.type);
    }
    EXPECT_LE(maxDifference(a, b, 1.3, 1.5), 1) << int(c.type);
    EXPECT_GT(peak(a, 1.3, 1.5), 10) << int(c.type);
  }
}

// A gain curve that jumps to 5000 dB for a tenth of a second: while it lasts
// the section's output is not a number (stored as the lower limit); after
// it the section is cleared at a block start and is ordinary filtered noise
// again.
TEST(FilterRecovery, AbsurdGainForATenthOfASecond) {
  for (const FilterType type : {FilterType::Peak, FilterType::LowShelf, FilterType::HighShelf}) {
    Rig jump;
    jump.filters.push_back(makeFilter(
        type, {{0.0, 1000.0}}, {{0.0, 50.0}},
        {{0.0, 0.0}, {0.2, 0.0}, {0.2, 5000.0}, {0.3, 5000.0}, {0.3, 0.0}, {10.0, 0.0}}));
    jump.amp = makeAmplitude({{0.0, -20.0}});
    jump.start();
    const auto a = renderLeft(jump, 1.0, false);

    Rig plain;
    plain.filters.push_back(makeFilter(type, {{0.0, 1000.0}}, {{0.0, 50.0}}, {{0.0, 0.0}}));
    plain.amp = makeAmplitude({{0.0, -20.0}});
    plain.start();
    const auto b = renderLeft(plain, 1.0, false);

    EXPECT_LE(maxDifference(a, b, 0.0, 0.19), 1) << int(type);
    EXPECT_GT(countAt(a, -16380, 0.21, 0.29), 0) << int(type);
    EXPECT_EQ(countAt(a, -16380, 0.35, 1.0), 0) << int(type);
    EXPECT_LE(maxDifference(a, b, 0.5, 1.0), 1) << int(type);
    EXPECT_GT(peak(a, 0.5, 1.0), 10) << int(type);
    for (const SectionPair& f : jump.chains.sections)
      EXPECT_TRUE(std::isfinite(f.left.z1) && std::isfinite(f.left.z2));
  }
}

namespace {

// Noise values as the renderer takes them: the generator's sequence from its
// start value, limited, halved and rounded (no filter, unity gain).
std::vector<std::int16_t> plainNoise(double seconds) {
  std::uint32_t state = NoiseStartState;
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * Rate));
  for (auto& v : out) {
    const double s = std::clamp(nextNoise(state) - 32768.0, -32760.0, 32760.0);
    v = static_cast<std::int16_t>(std::nearbyint(s / 2.0));
  }
  return out;
}

} // namespace

// One drag put the frequency nodes far below 0 Hz: the low-pass falls to
// 0 Hz, a double pole on the unit circle, and stays there. From the first
// block that starts at 0 Hz on it is silent, not stuck at a DC level.
TEST(FilterRecovery, LowPassFallingToZeroHertzFallsSilent) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::LowPass,
                                 {{0.0, 400.0}, {0.2, -5500.0}, {5.0, -5500.0}}, {{0.0, 20.0}}));
  s.start();
  const auto left = renderLeft(s, 1.0, true);
  EXPECT_GT(peak(left, 0.0, 0.1), 1000);
  // The frequency reaches 0 Hz just after 0.1 s; the block starting at
  // 0.12 s at the latest starts there.
  EXPECT_EQ(peak(left, 0.13, 1.0), 0);
}

// A high-pass at 0 Hz has the same poles and zeros that cancel them: once
// a block starts there, it passes its input exactly.
TEST(FilterRecovery, HighPassAtZeroHertzPassesItsInput) {
  Rig s;
  s.filters.push_back(makeFilter(FilterType::HighPass,
                                 {{0.0, 3000.0}, {0.2, -100.0}, {5.0, -100.0}}, {{0.0, 20.0}}));
  s.start();
  const auto left = renderLeft(s, 1.0, true);
  const auto input = plainNoise(1.0);
  EXPECT_GT(maxDifference(left, input, 0.0, 0.1), 1000);
  EXPECT_EQ(maxDifference(left, input, 0.2, 1.0), 0);
}

} // namespace quellora
