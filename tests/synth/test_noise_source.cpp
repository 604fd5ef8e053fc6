// The source the chains start from: pink and brown noise by their spectra and
// level, the stereo width by the correlation of the channels, the render
// paths against the frame-by-frame algorithm, pinned renders, and the engine
// taking a new source while it plays.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/NoiseSource.h"
#include "synth/NoiseValues.h"
#include "synth/Spectrum.h"
#include "test_filter_support.h"
#include "test_playback_support.h"

namespace quellora {

inline void PrintTo(const NoiseSource& source, std::ostream* out) {
  *out << sourceColorName(source.color) << " width " << source.width;
}

using namespace synthtest;

namespace {

constexpr int Frames = 8192;
constexpr int Values = 2 * Frames;
using Buffer = std::vector<std::int16_t>;

std::string named(const NoiseSource& source) {
  return std::string(sourceColorName(source.color)) + " width " + std::to_string(source.width);
}

// Seconds of the source alone (no filters) at Rate, as values v, both
// channels interleaved, at an amplitude that keeps every sample far from
// the limits.
std::vector<double> sourceValues(const NoiseSource& source, double seconds, float rate = 44100.0f) {
  Rig s;
  s.amp = makeAmplitude({{0.0, -10.0}});
  s.start();
  s.chains.source.start(source, s.chains.noise);
  setChainsSampleRate(s.chains, rate);
  seekChains(s.chains, 0.0);
  const int count = static_cast<int>(seconds * rate);
  std::vector<double> v(2 * static_cast<std::size_t>(count));
  renderNoiseValues(s.chains, v.data(), count);
  return v;
}

double channelPower(const std::vector<double>& v, int channel) {
  double sum = 0.0;
  for (std::size_t i = channel; i < v.size(); i += 2)
    sum += v[i] * v[i];
  return sum / (v.size() / 2);
}

double correlation(const std::vector<double>& v) {
  double l = 0.0, r = 0.0, lr = 0.0, l2 = 0.0, r2 = 0.0;
  const double n = v.size() / 2.0;
  for (std::size_t i = 0; i < v.size(); i += 2) {
    l += v[i];
    r += v[i + 1];
    lr += v[i] * v[i + 1];
    l2 += v[i] * v[i];
    r2 += v[i + 1] * v[i + 1];
  }
  const double cov = lr / n - (l / n) * (r / n);
  return cov / std::sqrt((l2 / n - (l / n) * (l / n)) * (r2 / n - (r / n) * (r / n)));
}

double decibels(double powerRatio) {
  return 10.0 * std::log10(powerRatio);
}

// The slope in dB per octave of the left channel's power density between
// 50 Hz and 10 kHz: the spectra of consecutive frames averaged, the bins
// averaged in third-octave bands, a straight line fitted to the bands' levels
// over the octaves.
double spectralSlope(const std::vector<double>& v, double rate) {
  Spectrum spectrum(16384);
  const int size = spectrum.size();
  std::vector<double> sum(static_cast<std::size_t>(spectrum.bins()), 0.0);
  std::vector<float> frame(static_cast<std::size_t>(size)), power(sum.size());
  const std::size_t total = v.size() / 2;
  for (std::size_t first = 0; first + size <= total; first += size) {
    for (int k = 0; k < size; ++k)
      frame[k] = static_cast<float>(v[2 * (first + k)]);
    spectrum.power(frame.data(), power.data());
    for (std::size_t b = 0; b < sum.size(); ++b)
      sum[b] += power[b];
  }
  std::vector<double> octaves, levels;
  for (double low = 50.0; low * std::cbrt(2.0) <= 10000.0 * 1.0001; low *= std::cbrt(2.0)) {
    const double high = low * std::cbrt(2.0);
    double band = 0.0;
    int bins = 0;
    for (int b = 1; b < spectrum.bins(); ++b) {
      const double f = spectrum.binFrequency(b, rate);
      if (f >= low && f < high) {
        band += sum[b];
        ++bins;
      }
    }
    octaves.push_back(std::log2(std::sqrt(low * high)));
    levels.push_back(10.0 * std::log10(band / bins));
  }
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < octaves.size(); ++i) {
    mx += octaves[i];
    my += levels[i];
  }
  mx /= octaves.size();
  my /= octaves.size();
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < octaves.size(); ++i) {
    sxy += (octaves[i] - mx) * (levels[i] - my);
    sxx += (octaves[i] - mx) * (octaves[i] - mx);
  }
  return sxy / sxx;
}

// The frame algorithm one frame at a time, fed by a source of its own
// started as the chains' was.
void renderSourceFrameByFrame(RenderChains& c, SourceState& source, std::int16_t* b, int count) {
  renderFrameByFrame(c, b, count,
                     [&](double& left, double& right) { source.nextFrame(c.noise, left, right); });
}

// The mixed chain with an odd count of filters and blocks ending at other
// frames, started with Source.
void prepareVaried(Rig& s, const NoiseSource& source) {
  addMixedFilters(s);
  s.filters.push_back(makeFilter(FilterType::Peak, {{0.0, 900.0}}, {{0.0, 50.0}}, {{0.0, 2.0}}));
  s.filters[0]->setStep(0.011);
  s.filters[4]->setStep(0.0005);
  s.amp->setStep(0.013);
  s.start(0.0137);
  s.chains.source.start(source, s.chains.noise);
}

// FNV-1a over the samples.
std::uint64_t hash(const Buffer& b) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const std::int16_t s : b) {
    for (int byte = 0; byte < 2; ++byte) {
      h ^= (static_cast<std::uint16_t>(s) >> (8 * byte)) & 0xFF;
      h *= 0x100000001B3ull;
    }
  }
  return h;
}

const NoiseSource Sources[] = {{SourceColor::Pink, 0.0},   {SourceColor::Brown, 0.0},
                               {SourceColor::White, 0.5},  {SourceColor::Pink, 0.5},
                               {SourceColor::Brown, 0.35}, {SourceColor::White, 1.0},
                               {SourceColor::Pink, 1.0}};

} // namespace

TEST(NoiseSource, ColourNamesReadInAnyCaseAndOnlyThose) {
  for (const SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    EXPECT_EQ(sourceColorOf(sourceColorName(color)), color);
  EXPECT_EQ(sourceColorOf("Pink"), SourceColor::Pink);
  EXPECT_EQ(sourceColorOf("BROWN"), SourceColor::Brown);
  for (const char* bad : {"", "red", "pinkish", "pin", " pink", "grey"})
    EXPECT_FALSE(sourceColorOf(bad)) << bad;
}

TEST(NoiseSource, WidthsOutsideZeroToOneAreRefused) {
  SourceState state;
  state.start({SourceColor::Pink, 0.25}, NoiseStartState);
  for (const double bad : {-0.001, 1.001, -1.0, 2.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(validSourceWidth(bad)) << bad;
    EXPECT_THROW(state.change({SourceColor::Brown, bad}), std::invalid_argument) << bad;
  }
  EXPECT_EQ(state.settings(), (NoiseSource{SourceColor::Pink, 0.25}));
}

// The second generator starts elsewhere than the first, never in a state
// that repeats itself, and alike for the same first state.
TEST(NoiseSource, SecondGeneratorIsSeededFromTheFirst) {
  EXPECT_EQ(secondNoiseState(NoiseStartState), secondNoiseState(NoiseStartState));
  for (const std::uint32_t seed : {NoiseStartState, 1u, 2u, 0xFFFFFFFFu, 0x4C7FFFFFu}) {
    std::uint32_t second = secondNoiseState(seed);
    EXPECT_NE(second, seed);
    const std::uint32_t before = second;
    nextNoise(second);
    EXPECT_NE(second, before) << seed;
  }
}

// Pink falls by 3 dB and brown by 6 dB per octave from 50 Hz to 10 kHz, at
// the usual rate and at a high one; white stays flat.
TEST(NoiseSource, ColoursHaveTheirSlopes) {
  struct Case {
    SourceColor color;
    float rate;
    double slope;
    double tolerance;
  };
  for (const Case c :
       {Case{SourceColor::White, 44100.0f, 0.0, 0.2}, Case{SourceColor::Pink, 44100.0f, -3.0, 0.5},
        Case{SourceColor::Brown, 44100.0f, -6.0, 1.0}, Case{SourceColor::Pink, 96000.0f, -3.0, 0.5},
        Case{SourceColor::Brown, 96000.0f, -6.0, 1.0}}) {
    const NoiseSource source{c.color, 0.0};
    SCOPED_TRACE(named(source) + " at " + std::to_string(c.rate) + " Hz");
    const std::vector<double> v = sourceValues(source, 30.0, c.rate);
    EXPECT_NEAR(spectralSlope(v, c.rate), c.slope, c.tolerance);
  }
}

// Every colour has the power of white noise (within 0.5 dB), in both
// channels at every width, and at the lowest and highest rates.
TEST(NoiseSource, ColoursKeepTheLevelOfWhiteNoise) {
  const double white = channelPower(sourceValues({}, 60.0), 0);
  for (const SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    for (const double width : {0.0, 0.5, 1.0}) {
      const NoiseSource source{color, width};
      SCOPED_TRACE(named(source));
      const std::vector<double> v = sourceValues(source, 60.0);
      EXPECT_NEAR(decibels(channelPower(v, 0) / white), 0.0, 0.5);
      EXPECT_NEAR(decibels(channelPower(v, 1) / white), 0.0, 0.5);
    }
  // The colour filters' coefficients follow the rate.
  for (const float rate : {8000.0f, 192000.0f})
    for (const SourceColor color : {SourceColor::Pink, SourceColor::Brown}) {
      const NoiseSource source{color, 0.0};
      SCOPED_TRACE(named(source) + " at " + std::to_string(rate) + " Hz");
      const double power = channelPower(sourceValues(source, 30.0, rate), 0);
      EXPECT_NEAR(decibels(power / channelPower(sourceValues({}, 30.0, rate), 0)), 0.0, 0.5);
    }
}

// The level each colour has at each frequency, as predictions use it: its
// average over the band is that of white noise, and the rendered source's
// third-octave bands lie on it.
TEST(NoiseSource, SourceLevelDescribesTheRenderedSpectrum) {
  for (const float rate : {44100.0f, 96000.0f})
    for (const SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown}) {
      SCOPED_TRACE(std::string(sourceColorName(color)) + " at " + std::to_string(rate));
      const int steps = 1 << 20;
      double mean = 0.0;
      for (int k = 0; k < steps; ++k)
        mean += std::pow(10.0, sourceLevelDb(color, (k + 0.5) * rate / 2.0 / steps, rate) / 10.0);
      EXPECT_NEAR(mean / steps, 1.0, 1e-3);
    }
  // Averaged spectra of the left channel of each colour, against white's.
  const auto spectrum = [](const std::vector<double>& v) {
    Spectrum transform(8192);
    std::vector<double> sum(static_cast<std::size_t>(transform.bins()), 0.0);
    std::vector<float> frame(8192), power(sum.size());
    for (std::size_t first = 0; first + 8192 <= v.size() / 2; first += 8192) {
      for (int k = 0; k < 8192; ++k)
        frame[k] = static_cast<float>(v[2 * (first + k)]);
      transform.power(frame.data(), power.data());
      for (std::size_t b = 0; b < sum.size(); ++b)
        sum[b] += power[b];
    }
    return sum;
  };
  const std::vector<double> white = spectrum(sourceValues({}, 30.0));
  for (const SourceColor color : {SourceColor::Pink, SourceColor::Brown}) {
    SCOPED_TRACE(sourceColorName(color));
    const std::vector<double> coloured = spectrum(sourceValues({color, 0.0}, 30.0));
    for (const double centre : {100.0, 400.0, 1600.0, 6400.0}) {
      double band = 0.0, whiteBand = 0.0, predicted = 0.0;
      int bins = 0;
      for (std::size_t b = 1; b < white.size(); ++b) {
        const double f = b * 44100.0 / 8192;
        if (f >= centre / std::cbrt(2.0) && f < centre * std::cbrt(2.0)) {
          band += coloured[b];
          whiteBand += white[b];
          predicted += std::pow(10.0, sourceLevelDb(color, f, 44100.0f) / 10.0);
          ++bins;
        }
      }
      EXPECT_NEAR(decibels(band / whiteBand), decibels(predicted / bins), 1.0) << centre << " Hz";
    }
  }
}

// The channels are identical at width 0, correlated by 1 - width between,
// and independent at width 1.
TEST(NoiseSource, WidthSetsTheCorrelationOfTheChannels) {
  for (const SourceColor color : {SourceColor::White, SourceColor::Pink, SourceColor::Brown})
    for (const double width : {0.0, 0.5, 1.0}) {
      const NoiseSource source{color, width};
      SCOPED_TRACE(named(source));
      const std::vector<double> v = sourceValues(source, 30.0);
      EXPECT_NEAR(correlation(v), 1.0 - width, color == SourceColor::Brown ? 0.05 : 0.02);
      if (width == 0.0) {
        for (std::size_t i = 0; i < v.size(); i += 2)
          ASSERT_EQ(v[i], v[i + 1]) << "frame " << i / 2;
      }
    }
}

// Through moving filters, fresh buffers, skips, fades and seeks, the runs
// render what the frame-by-frame algorithm does, for mono sources (the left
// chain computed once) and wide ones (two passes); the unrounded values
// round to the same samples.
TEST(NoiseSource, RendersEqualTheFrameByFrameAlgorithm) {
  for (const NoiseSource& source : Sources) {
    SCOPED_TRACE(named(source));
    Rig fast, slow, valued;
    prepareVaried(fast, source);
    prepareVaried(slow, source);
    prepareVaried(valued, source);
    SourceState reference;
    reference.start(source, slow.chains.noise);

    Buffer got(3 * Values), want(3 * Values);
    renderNoise(fast.chains, got.data(), RenderRequest::fresh(), 3 * Values);
    renderSourceFrameByFrame(slow.chains, reference, want.data(), 3 * Frames);
    ASSERT_EQ(got, want);

    std::vector<double> v(3 * Values);
    renderNoiseValues(valued.chains, v.data(), 3 * Frames);
    for (std::size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(static_cast<std::int16_t>(std::nearbyint(v[i])), got[i]) << "value " << i;

    const Buffer old = oldContent(Values);
    const int skip = 2345;
    Buffer mixed = old;
    renderNoise(fast.chains, mixed.data(), RenderRequest::keepFirst(skip), Values);
    skipFrameByFrame(slow.chains, skip);
    Buffer incoming(Values - 2 * skip);
    renderSourceFrameByFrame(slow.chains, reference, incoming.data(), Frames - skip);
    ASSERT_EQ(mixed, faded(old, incoming, skip, 0.0));

    seekChains(fast.chains, 0.4321);
    seekChains(slow.chains, 0.4321);
    Buffer continued = old;
    renderNoise(fast.chains, continued.data(), RenderRequest::fadeFrom(37 / 256.0), Values);
    Buffer fresh(Values);
    renderSourceFrameByFrame(slow.chains, reference, fresh.data(), Frames);
    ASSERT_EQ(continued, faded(old, fresh, 0, 37 / 256.0));
    EXPECT_EQ(fast.chains.noise, slow.chains.noise);
    EXPECT_EQ(fast.chains.source.secondNoise(), reference.secondNoise());
  }
}

// Three buffers of each source through the mixed chain, pinned: a change of
// the colour filters, the normalisation, the width law or the seeding of
// the second generator shows here. The white source at width 0 is the
// renderer's plain one, pinned as it always was.
TEST(NoiseSource, PinnedRenders) {
  struct Case {
    NoiseSource source;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {{SourceColor::White, 0.0}, 0x6E9D4A651DE032C1ull},
      {{SourceColor::Pink, 0.0}, 0xA89A2937715D1699ull},
      {{SourceColor::Brown, 0.0}, 0xF42B84B06B77331Dull},
      {{SourceColor::White, 0.5}, 0x56B8CC7CF81125CBull},
      {{SourceColor::Pink, 0.5}, 0xBB967668B07CC8DAull},
      {{SourceColor::Brown, 0.35}, 0xCF2C52F69D5F903Bull},
      {{SourceColor::Pink, 1.0}, 0xB28F254B99872014ull},
  };
  for (const Case& c : cases) {
    Rig s;
    addMixedFilters(s);
    s.chains = RenderChains::make(s.filters, *s.amp, NoiseStartState, c.source);
    seekChains(s.chains, 0.0);
    Buffer b(3 * Values);
    renderNoise(s.chains, b.data(), RenderRequest::fresh(), 3 * Values);
    EXPECT_EQ(hash(b), c.hash) << named(c.source) << std::hex << " 0x" << hash(b);
  }
}

} // namespace quellora
