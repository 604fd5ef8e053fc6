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
std::vector<std::int16_t> Sine(double Frequency, double PeakDb, double Seconds) {
  const double A = 32768.0 * std::pow(10.0, PeakDb / 20.0);
  const auto Frames = static_cast<std::size_t>(Seconds * Rate);
  std::vector<std::int16_t> V(2 * Frames);
  for (std::size_t I = 0; I < Frames; ++I) {
    const double S = std::min(32767.0, A * std::sin(2.0 * std::numbers::pi * Frequency * I / Rate));
    V[2 * I] = V[2 * I + 1] = static_cast<std::int16_t>(std::lround(S));
  }
  return V;
}

// Seconds of full-scale noise, uniform over the 16-bit values.
std::vector<std::int16_t> UniformNoise(double Seconds) {
  std::vector<std::int16_t> V(2 * static_cast<std::size_t>(Seconds * Rate));
  std::uint32_t state = 2463534242u;
  for (std::int16_t& S : V) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    S = static_cast<std::int16_t>(state >> 16);
  }
  return V;
}

void Feed(LevelMeter& Meter, const std::vector<std::int16_t>& V) {
  // In pieces, as the window takes them from the ring.
  for (std::size_t At = 0; At < V.size(); At += 2 * 1300)
    Meter.addFrames(V.data() + At, std::min<std::size_t>(1300, (V.size() - At) / 2));
}

} // namespace

TEST(LevelMeter, ASineReadsItsPeakAndThreeDecibelsLessRms) {
  struct TCase {
    double Frequency;
    double PeakDb;
  };
  for (const TCase C :
       {TCase{1000.0, -6.0}, TCase{440.0, -20.0}, TCase{97.0, -0.5}, TCase{5512.5, -12.0}}) {
    SCOPED_TRACE(C.Frequency);
    LevelMeter Meter(Rate);
    Feed(Meter, Sine(C.Frequency, C.PeakDb, 3.0));
    for (int channel = 0; channel < 2; ++channel) {
      const ChannelLevel L = Meter.channel(channel);
      EXPECT_NEAR(L.peak, C.PeakDb, 0.05);
      EXPECT_NEAR(L.hold, C.PeakDb, 0.05);
      EXPECT_NEAR(L.rms, C.PeakDb - 10.0 * std::log10(2.0), 0.05);
    }
  }
}

TEST(LevelMeter, FullScaleUniformNoiseReadsMinus477DbRms) {
  LevelMeter Meter(Rate);
  Feed(Meter, UniformNoise(3.0));
  for (int channel = 0; channel < 2; ++channel) {
    const ChannelLevel L = Meter.channel(channel);
    EXPECT_NEAR(L.rms, -4.77, 0.1);
    EXPECT_GT(L.peak, -0.1);
    EXPECT_LE(L.peak, 0.0);
  }
}

// A 1 kHz sine at -23 dBFS in both channels is -23 LUFS, and a steady
// signal's momentary and short-term loudness equal its integrated loudness as
// the meter of the renders (libebur128) measures it.
TEST(LevelMeter, LoudnessAgreesWithTheRenderMeter) {
  struct TCase {
    double Frequency;
    double PeakDb;
    double Expected; // LUFS, or NaN: only compared with the render meter
  };
  for (const TCase C : {TCase{1000.0, -23.0, -23.0}, TCase{1000.0, -33.0, -33.0},
                        TCase{200.0, -10.0, NAN}, TCase{6000.0, -15.0, NAN}}) {
    SCOPED_TRACE(C.Frequency);
    const std::vector<std::int16_t> V = Sine(C.Frequency, C.PeakDb, 5.0);
    LevelMeter Meter(Rate);
    Feed(Meter, V);
    LoudnessMeter Render(Rate);
    const std::vector<double> Values(V.begin(), V.end());
    Render.addFrames(Values.data(), V.size() / 2);
    const double integrated = Render.result().integrated;
    EXPECT_NEAR(Meter.momentary(), integrated, 0.05);
    EXPECT_NEAR(Meter.shortTerm(), integrated, 0.05);
    if (!std::isnan(C.Expected)) {
      EXPECT_NEAR(Meter.shortTerm(), C.Expected, 0.1);
    }
  }
}

TEST(LevelMeter, FallsToSilenceWhenTheSoundStops) {
  LevelMeter Meter(Rate);
  EXPECT_TRUE(Meter.silent());
  Feed(Meter, Sine(1000.0, -6.0, 3.5));
  ASSERT_FALSE(Meter.silent());
  // The hold stands while the peak falls.
  Meter.addSilence(static_cast<std::size_t>(Rate));
  const ChannelLevel AfterOne = Meter.channel(0);
  EXPECT_NEAR(AfterOne.hold, -6.0, 0.05);
  EXPECT_NEAR(AfterOne.peak, -6.0 - LevelMeter::FallDbPerSecond, 0.1);
  // The RMS level decays with its time constant: 4.34 dB per time constant.
  const double RmsFall = 10.0 * std::log10(std::exp(1.0)) / LevelMeter::RmsSeconds;
  EXPECT_NEAR(AfterOne.rms, -6.0 - 10.0 * std::log10(2.0) - RmsFall, 0.1);
  EXPECT_LT(Meter.momentary(), -70.0);
  // Then the hold falls too, and after the short-term window everything
  // reads silence.
  Meter.addSilence(static_cast<std::size_t>(Rate));
  EXPECT_LT(Meter.channel(0).hold, -6.5);
  for (int Second = 0; Second < 10; ++Second)
    Meter.addSilence(static_cast<std::size_t>(Rate));
  EXPECT_TRUE(Meter.silent());
  Meter.reset();
  EXPECT_TRUE(Meter.silent());
}

} // namespace quellora

namespace quellora {

namespace {

// The samples that stood at the 16-bit render's limit, +-16380, are
// counted as the render's clip report counts them (in pieces of every
// length, the SIMD scan's tail included); Reset starts again.
TEST(LevelMeter, CountsTheSamplesAtTheLimit) {
  std::vector<std::int16_t> Frames(2 * 1001, 100);
  const std::size_t AtLimit[] = {0, 1, 17, 1000, 2001};
  for (const std::size_t I : AtLimit)
    Frames[I] = I % 3 == 0 ? -16380 : 16380;
  Frames[5] = 16379;
  Frames[6] = -16379;
  LevelMeter Meter(Rate);
  for (std::size_t Done = 0; Done < 1001;) {
    const std::size_t count = std::min<std::size_t>(1001 - Done, 1 + Done % 13);
    Meter.addFrames(Frames.data() + 2 * Done, count);
    Done += count;
  }
  EXPECT_EQ(Meter.limitedSamples(), 5);
  Meter.addSilence(44100);
  EXPECT_EQ(Meter.limitedSamples(), 5);
  Meter.reset();
  EXPECT_EQ(Meter.limitedSamples(), 0);
  ClipCount count;
  count.addLimited(Frames.data(), 1001);
  EXPECT_EQ(count.samples, (std::array<std::int64_t, 2>{2, 3})); // left: 0, 1000
}

} // namespace

} // namespace quellora
