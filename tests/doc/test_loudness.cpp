// The loudness meter gives libebur128's figures to the last bit, at every
// rate, for one channel and two, whatever the parts asked for and the block
// sizes handed over: a file's gain follows from them.

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "doc/Loudness.h"

namespace quellora {

namespace {

// Seconds of stereo noise on the 16-bit scale: a swell, a burst far louder
// than the rest, and a stretch of silence in which the filters decay.
std::vector<double> testSound(unsigned rate, double seconds) {
  std::vector<double> v(static_cast<std::size_t>(rate * seconds) * 2);
  std::uint32_t state = 99;
  const std::size_t frames = v.size() / 2;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / frames;
    double envelope = 0.05 + std::sin(3.14159 * t);
    if (t > 0.3 && t < 0.31)
      envelope = 3.0;
    if (t > 0.6 && t < 0.75)
      envelope = 0.0;
    for (int c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      v[2 * i + c] = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 9000.0 * envelope;
    }
  }
  return v;
}

struct Reference {
  double integrated = -HUGE_VAL, range = 0, samplePeak = 0, truePeak = 0;
};

Reference referenceOf(const std::vector<double>& v, unsigned rate, unsigned channels) {
  ebur128_state* meter = ebur128_init(channels, rate,
                                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                          EBUR128_MODE_HISTOGRAM);
  std::vector<double> scaled;
  const std::size_t frames = v.size() / 2;
  for (std::size_t i = 0; i < frames; ++i)
    for (unsigned c = 0; c < channels; ++c)
      scaled.push_back(v[2 * i + c] / 32768.0);
  ebur128_add_frames_double(meter, scaled.data(), frames);
  Reference r;
  ebur128_loudness_global(meter, &r.integrated);
  ebur128_loudness_range(meter, &r.range);
  for (unsigned c = 0; c < channels; ++c) {
    double peak = 0;
    ebur128_sample_peak(meter, c, &peak);
    r.samplePeak = std::max(r.samplePeak, peak);
    ebur128_true_peak(meter, c, &peak);
    r.truePeak = std::max(r.truePeak, peak);
  }
  ebur128_destroy(&meter);
  return r;
}

TEST(LoudnessMeter, GivesLibebur128sFiguresExactly) {
  struct Case {
    unsigned rate;
    int channels;
    std::size_t step; // frames handed over at once
  };
  const Case cases[] = {{44100, 2, 8192}, {44100, 1, 8192}, {48000, 2, 333},   {11025, 2, 4096},
                        {8000, 1, 1},     {96000, 2, 5000}, {192000, 2, 8192}, {22050, 1, 777}};
  const unsigned parts[] = {LoudnessMeter::All, LoudnessMeter::Integrated,
                            LoudnessMeter::TruePeak | LoudnessMeter::SamplePeak,
                            LoudnessMeter::TruePeak,
                            LoudnessMeter::Integrated | LoudnessMeter::Range};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.rate << " Hz, " << c.channels << " channels, steps of " << c.step);
    const std::vector<double> v = testSound(c.rate, c.step == 1 ? 4.0 : 12.0);
    const Reference r = referenceOf(v, c.rate, static_cast<unsigned>(c.channels));
    for (const unsigned p : parts) {
      SCOPED_TRACE(p);
      LoudnessMeter meter(c.rate, c.channels, p);
      for (std::size_t done = 0; done < v.size() / 2; done += c.step)
        meter.addFrames(v.data() + 2 * done, std::min(c.step, v.size() / 2 - done));
      const Loudness l = meter.result();
      // The window sizes differ with the range asked for, and with them the
      // order of the sums: compare what the reference meter's modes share.
      if ((p & LoudnessMeter::Integrated) && (p & LoudnessMeter::Range)) {
        EXPECT_EQ(l.integrated, r.integrated);
      }
      if (p & LoudnessMeter::Range) {
        EXPECT_EQ(l.range, r.range);
      }
      if (p & LoudnessMeter::SamplePeak) {
        EXPECT_EQ(l.samplePeak, r.samplePeak);
      }
      if (p & LoudnessMeter::TruePeak) {
        EXPECT_EQ(l.truePeak, r.truePeak);
      }
    }
  }
}

// Without the range the reference meter keeps 400 ms of weighted samples,
// and sums its blocks in that ring's order: the loudness alone matches that.
TEST(LoudnessMeter, TheLoudnessAloneIsLibebur128sToo) {
  for (const unsigned rate : {44100u, 11025u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::vector<double> v = testSound(rate, 10.0);
    ebur128_state* reference = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
    std::vector<double> scaled(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      scaled[i] = v[i] / 32768.0;
    ebur128_add_frames_double(reference, scaled.data(), v.size() / 2);
    double expected = 0;
    ebur128_loudness_global(reference, &expected);
    ebur128_destroy(&reference);
    LoudnessMeter meter(rate, 2, LoudnessMeter::Integrated);
    meter.addFrames(v.data(), v.size() / 2);
    EXPECT_EQ(meter.result().integrated, expected);
  }
}

} // namespace

} // namespace quellora
