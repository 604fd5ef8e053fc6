// The meters of what plays: peak, hold and RMS of known signals, the
// loudness as the loudness meter of the renders measures it, and the fall to
// silence when the sound stops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "doc/LevelMeter.h"
#include "doc/Loudness.h"
#include "synth/ClipCount.h"

namespace quellora {

namespace {

constexpr double Rate = 44100.0;

// Seconds of a sine of Frequency at Peak dBFS in both channels.
std::vector<std::int16_t> sine(double frequency, double peakDb, double seconds) {
  const double a = 32768.0 * std::pow(10.0, peakDb / 20.0);
  const auto frames = static_cast<std::size_t>(seconds * Rate);
  std::vector<std::int16_t> v(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = std::min(32767.0, a * std::sin(2.0 * std::numbers::pi * frequency * i / Rate));
    v[2 * i] = v[2 * i + 1] = static_cast<std::int16_t>(std::lround(s));
  }
  return v;
}

// Seconds of full-scale noise, uniform over the 16-bit values.
std::vector<std::int16_t> uniformNoise(double seconds) {
  std::vector<std::int16_t> v(2 * static_cast<std::size_t>(seconds * Rate));
  std::uint32_t state = 2463534242u;
  for (std::int16_t& s : v) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    s = static_cast<std::int16_t>(state >> 16);
  }
  return v;
}

void feed(LevelMeter& meter, const std::vector<std::int16_t>& v) {
  // In pieces, as the window takes them from the ring.
  for (std::size_t at = 0; at < v.size(); at += 2 * 1300)
    meter.addFrames(v.data() + at, std::min<std::size_t>(1300, (v.size() - at) / 2));
}

} // namespace

TEST(LevelMeter, ASineReadsItsPeakAndThreeDecibelsLessRms) {
  struct Case {
    double frequency;
    double peakDb;
  };
  for (const Case c :
       {Case{1000.0, -6.0}, Case{440.0, -20.0}, Case{97.0, -0.5}, Case{5512.5, -12.0}}) {
    SCOPED_TRACE(c.frequency);
    LevelMeter meter(Rate);
    feed(meter, sine(c.frequency, c.peakDb, 3.0));
    for (int channel = 0; channel < 2; ++channel) {
      const ChannelLevel l = meter.channel(channel);
      EXPECT_NEAR(l.peak, c.peakDb, 0.05);
      EXPECT_NEAR(l.hold, c.peakDb, 0.05);
      EXPECT_NEAR(l.rms, c.peakDb - 10.0 * std::log10(2.0), 0.05);
    }
  }
}

TEST(LevelMeter, FullScaleUniformNoiseReadsMinus477DbRms) {
  LevelMeter meter(Rate);
  feed(meter, uniformNoise(3.0));
  for (int channel = 0; channel < 2; ++channel) {
    const ChannelLevel l = meter.channel(channel);
    EXPECT_NEAR(l.rms, -4.77, 0.1);
    EXPECT_GT(l.peak, -0.1);
    EXPECT_LE(l.peak, 0.0);
  }
}

// A 1 kHz sine at -23 dBFS in both channels is -23 LUFS, and a steady
// signal's momentary and short-term loudness equal its integrated loudness as
// the meter of the renders (libebur128) measures it.
TEST(LevelMeter, LoudnessAgreesWithTheRenderMeter) {
  struct Case {
    double frequency;
    double peakDb;
    double expected; // LUFS, or naN: only compared with the render meter
  };
  for (const Case c : {Case{1000.0, -23.0, -23.0}, Case{1000.0, -33.0, -33.0},
                       Case{200.0, -10.0, NAN}, Case{6000.0, -15.0, NAN}}) {
    SCOPED_TRACE(c.frequency);
    const std::vector<std::int16_t> v = sine(c.frequency, c.peakDb, 5.0);
    LevelMeter meter(Rate);
    feed(meter, v);
    LoudnessMeter render(Rate);
    const std::vector<double> values(v.begin(), v.end());
    render.addFrames(values.data(), v.size() / 2);
    const double integrated = render.result().integrated;
    EXPECT_NEAR(meter.momentary(), integrated, 0.05);
    EXPECT_NEAR(meter.shortTerm(), integrated, 0.05);
    if (!std::isnan(c.expected)) {
      EXPECT_NEAR(meter.shortTerm(), c.expected, 0.1);
    }
  }
}

TEST(LevelMeter, FallsToSilenceWhenTheSoundStops) {
  LevelMeter meter(Rate);
  EXPECT_TRUE(meter.silent());
  feed(meter, sine(1000.0, -6.0, 3.5));
  ASSERT_FALSE(meter.silent());
  // The hold stands while the peak falls.
  meter.addSilence(static_cast<std::size_t>(Rate));
  const ChannelLevel afterOne = meter.channel(0);
  EXPECT_NEAR(afterOne.hold, -6.0, 0.05);
  EXPECT_NEAR(afterOne.peak, -6.0 - LevelMeter::FallDbPerSecond, 0.1);
  // The RMS level decays with its time constant: 4.34 dB per time constant.
  const double rmsFall = 10.0 * std::log10(std::exp(1.0)) / LevelMeter::RmsSeconds;
  EXPECT_NEAR(afterOne.rms, -6.0 - 10.0 * std::log10(2.0) - rmsFall, 0.1);
  EXPECT_LT(meter.momentary(), -70.0);
  // Then the hold falls too, and after the short-term window everything
  // reads silence.
  meter.addSilence(static_cast<std::size_t>(Rate));
  EXPECT_LT(meter.channel(0).hold, -6.5);
  for (int second = 0; second < 10; ++second)
    meter.addSilence(static_cast<std::size_t>(Rate));
  EXPECT_TRUE(meter.silent());
  meter.reset();
  EXPECT_TRUE(meter.silent());
}

} // namespace quellora

namespace quellora {

namespace {

// The samples that stood at the 16-bit render's limit, +-16380, are
// counted as the render's clip report counts them (in pieces of every
// length, the SIMD scan's tail included); Reset starts again.
TEST(LevelMeter, CountsTheSamplesAtTheLimit) {
  std::vector<std::int16_t> frames(2 * 1001, 100);
  const std::size_t atLimit[] = {0, 1, 17, 1000, 2001};
  for (const std::size_t i : atLimit)
    frames[i] = i % 3 == 0 ? -16380 : 16380;
  frames[5] = 16379;
  frames[6] = -16379;
  LevelMeter meter(Rate);
  for (std::size_t done = 0; done < 1001;) {
    const std::size_t count = std::min<std::size_t>(1001 - done, 1 + done % 13);
    meter.addFrames(frames.data() + 2 * done, count);
    done += count;
  }
  EXPECT_EQ(meter.limitedSamples(), 5);
  meter.addSilence(44100);
  EXPECT_EQ(meter.limitedSamples(), 5);
  meter.reset();
  EXPECT_EQ(meter.limitedSamples(), 0);
  ClipCount count;
  count.addLimited(frames.data(), 1001);
  EXPECT_EQ(count.samples, (std::array<std::int64_t, 2>{2, 3})); // left: 0, 1000
}

} // namespace

} // namespace quellora
