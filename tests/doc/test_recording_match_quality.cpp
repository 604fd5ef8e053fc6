// How close a design matched to a recording comes to it, measured in
// third-octave bands of 100 ms: against how close two renders of the design
// come to each other, and against what a fixed equaliser (white noise
// through the recording's average spectrum) leaves. The recordings are made
// here: renders of the examples and of designs drawn at random, and
// textures from sox.

#include <gtest/gtest.h>

#include <fftw3.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/GustGenerator.h"
#include "doc/BandLevels.h"
#include "doc/CurveLimits.h"
#include "doc/Document.h"
#include "doc/RecordingMatch.h"
#include "doc/RenderFile.h"
#include "doc/TimeFrequencyMap.h"
#include "doc_test_support.h"
#include "synth/Spectrum.h"

namespace quellora {

namespace {

// The length of the rendered recordings and also the span over which randomCurve spreads its
// nodes; the sox commands ask for the same 10 s in their own text.
constexpr double Seconds = 10.0;
// The recordings' own generator state, so that no render of a match shares
// its noise.
constexpr std::uint32_t RecordingSeed = 0x2468ACE1;

void writeWav(const std::string& path, const std::vector<float>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// The left channel of a render from 0 s, full scale 1.0.
std::vector<float> renderLeft(Document& doc, double seconds, int rate, std::uint32_t seed) {
  DocumentRenderer renderer(doc, 0.0, rate, seed);
  // Rounded rather than cut, so that a length read back from a recording, a product just under a
  // whole number, does not lose a frame.
  const auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
  std::vector<float> samples;
  std::vector<double> values(static_cast<std::size_t>(RenderBufferFrames) * 2);
  while (samples.size() < frames) {
    // The last block is cut to what is missing, so exactly the wanted number of frames comes out
    // and the levels compared cover the same time.
    const int block =
        static_cast<int>(std::min<std::size_t>(RenderBufferFrames, frames - samples.size()));
    renderer.nextValues(values.data(), block, ValueRange::Headroom);
    // The values are interleaved stereo on the 16-bit scale: the even places are the left channel,
    // and 32768 becomes 1.0.
    for (int i = 0; i < block; ++i)
      samples.push_back(static_cast<float>(values[static_cast<std::size_t>(2 * i)] / 32768.0));
  }
  return samples;
}

BandLevels levelsOf(const std::vector<float>& samples, int rate) {
  return bandLevels(samples.data(), samples.size(), rate);
}

// White noise through the recording's average power spectrum, smoothed
// over a third of an octave: what a fixed equaliser makes of it.
std::vector<float> fixedEqualiserNoise(const std::vector<float>& recording) {
  constexpr int Size = 8192;
  Spectrum spectrum(Size);
  std::vector<double> average(static_cast<std::size_t>(spectrum.bins()), 0.0);
  std::vector<float> power(static_cast<std::size_t>(spectrum.bins()));
  int frames = 0;
  // Windows overlap by half, and the loop ends when a whole one no longer fits, so a tail shorter
  // than a window is left out.
  for (std::size_t first = 0; first + Size <= recording.size(); first += Size / 2, ++frames) {
    spectrum.power(recording.data() + first, power.data());
    for (std::size_t k = 0; k < power.size(); ++k)
      average[k] += power[k];
  }
  std::vector<double> smooth(average.size(), 0.0);
  // Bin 0 is skipped and stays at zero, which silences the lowest bins of the noise and with them
  // its constant part.
  for (std::size_t k = 1; k < average.size(); ++k) {
    // A sixth of an octave to each side: bin 100 takes in bins 89 to 113, each with a weight of
    // 1/25. At the top the range is cut to the last bin, and the divisor shrinks with it, so that
    // the mean is not pulled down there.
    const auto low = static_cast<std::size_t>(std::floor(k * std::pow(2.0, -1.0 / 6)));
    const auto high = std::min(average.size() - 1,
                               static_cast<std::size_t>(std::ceil(k * std::pow(2.0, 1.0 / 6))));
    for (std::size_t j = low; j <= high; ++j)
      smooth[k] += average[j] / static_cast<double>(high - low + 1);
  }
  // An odd last sample is dropped, so n is even and the n / 2 + 1 bins end exactly at half the
  // rate.
  const int n = static_cast<int>(recording.size() / 2 * 2);
  std::vector<float> noise(static_cast<std::size_t>(n));
  // A fixed seed, so the noise is the same on each run.
  std::mt19937 random(7);
  std::normal_distribution<float> normal;
  for (float& v : noise)
    v = normal(random);
  std::vector<fftwf_complex> bins(static_cast<std::size_t>(n / 2 + 1));
  // The noise is already in place when the plan is made. FFTW_ESTIMATE leaves the arrays alone
  // while planning; FFTW_MEASURE would overwrite them.
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, noise.data(), bins.data(), FFTW_ESTIMATE);
  fftwf_execute(forward);
  fftwf_destroy_plan(forward);
  for (std::size_t j = 0; j < bins.size(); ++j) {
    // Translates a bin of the long transform to one of the 8192-point spectrum: with n = 441000,
    // bin 10000 falls at 185.8 and takes the gain of bin 186.
    const double at = static_cast<double>(j) * Size / n;
    const auto k = std::min(smooth.size() - 1, static_cast<std::size_t>(std::lround(at)));
    // The root turns power into amplitude. FFTW does not normalise, so going forward and back
    // multiplies by n, which the division undoes.
    const auto gain = static_cast<float>(std::sqrt(smooth[k]) / n);
    bins[j][0] *= gain;
    bins[j][1] *= gain;
  }
  // The inverse real transform may destroy its input, so the bins are not to be used after it.
  fftwf_plan backward = fftwf_plan_dft_c2r_1d(n, bins.data(), noise.data(), FFTW_ESTIMATE);
  fftwf_execute(backward);
  fftwf_destroy_plan(backward);
  return noise;
}

// A curve of a few nodes between Low and High (log-spaced when Log), drawn
// from Random.
void randomCurve(Curve& curve, GustRandom& random, double low, double high, bool log) {
  // At least two nodes, since the spacing below divides by nodes - 1. A draw of 0.3 gives 2 +
  // int(2.6) = 4 nodes, at 0, 3.333, 6.667 and 10 s.
  const int nodes = 2 + static_cast<int>((random.uniform() + 1.0) * 2.0);
  for (int i = 0; i < nodes; ++i) {
    CurveNode node;
    node.x = std::round(Seconds * i / (nodes - 1) * 1000.0) / 1000.0;
    const double u = (random.uniform() + 1.0) / 2.0;
    // In the logarithmic case equal steps of u are equal ratios: between 150 and 8000 a u of 0.5
    // gives about 1095, where the linear form would give 4075.
    node.y = log ? low * std::pow(high / low, u) : low + (high - low) * u;
    node.y = std::round(node.y * 1000.0) / 1000.0;
    const double third = Seconds / (nodes - 1) / 3.0;
    node.xIn = -third;
    node.xOut = third;
    node.smooth = true;
    curve.addNode(node);
  }
}

// A design drawn from Seed: a colour, one to four sections of any listed
// shape, and curves that move.
std::unique_ptr<Document> randomDesign(std::uint64_t seed) {
  // Every choice below draws from this one generator in turn, so adding, removing or moving a draw
  // changes all that follows it, and with it the designs the test's seeds stand for.
  GustRandom random(seed);
  auto doc = std::make_unique<Document>();
  // The modulo catches a draw of exactly 1, which would give 3 and lie outside the three colours;
  // the counts and types below are guarded in the same way.
  const int colour = static_cast<int>((random.uniform() + 1.0) * 1.5) % 3;
  doc->setSource({static_cast<SourceColor>(colour), 0.0});
  const FilterType types[] = {FilterType::LowPass, FilterType::HighPass, FilterType::BandPass,
                              FilterType::Peak,    FilterType::LowShelf, FilterType::HighShelf};
  const int sections = 1 + static_cast<int>((random.uniform() + 1.0) * 2.0) % 4;
  for (int i = 0; i < sections; ++i) {
    const int index = doc->addFilter();
    const FilterType type =
        types[static_cast<std::size_t>((random.uniform() + 1.0) * 3.0) % std::size(types)];
    doc->setFilterType(index, type);
    Filter& filter = doc->filter(index);
    randomCurve(filter.curve(0), random, 150.0, 8000.0, true);
    randomCurve(filter.curve(1), random, 20.0, 70.0, false);
    // The third curve is filled only for types that have three parameters; expectEditable checks
    // it under the same condition.
    if (filterTypeInfo(type).paramCount == 3)
      randomCurve(filter.curve(2), random, -3.0, 3.0, false);
  }
  randomCurve(doc->ampCurve(), random, -3.0, 1.0, false);
  return doc;
}

struct TestRecording {
  std::string name;
  std::string path;
};

// What a design's curves must be to be edited: few nodes, apart, inside
// their ranges.
void expectEditable(const Document& doc, double seconds, int rate, double nodesPerSecond) {
  // Ten seconds at 2 nodes per second allow 20 nodes. The small addition keeps a product just
  // under a whole number from losing a node, and a short recording is still allowed the two nodes
  // that each curve must have.
  const int most = std::max(2, static_cast<int>(std::floor(nodesPerSecond * seconds + 1e-9)));
  const auto check = [&](const Curve& curve, double low, double high) {
    SCOPED_TRACE(curve.name);
    EXPECT_GE(curve.count(), 2);
    EXPECT_LE(curve.count(), most);
    for (int i = 0; i < curve.count(); ++i) {
      const CurveNode& n = curve.nodes(i);
      EXPECT_GE(n.y, low);
      EXPECT_LE(n.y, high);
      // Handles are offsets from their node, so their far ends are held to the same range as the
      // node.
      EXPECT_GE(n.y + n.yIn, low);
      EXPECT_LE(n.y + n.yIn, high);
      EXPECT_GE(n.y + n.yOut, low);
      EXPECT_LE(n.y + n.yOut, high);
      if (i > 0) {
        EXPECT_GE(n.x - curve.nodes(i - 1).x, 0.05 - 1e-9);
      }
    }
  };
  check(doc.ampCurve(), AmplitudeLimits.lowest, AmplitudeLimits.highest);
  for (const auto& filter : doc.filters()) {
    // Half the rate takes over where it is the lower: 16000 Hz for a recording at 32000, but 20000
    // Hz at 44100.
    check(filter->curve(0), 20.0, std::min(20000.0, rate / 2.0));
    check(filter->curve(1), BandwidthLimits.lowest, BandwidthLimits.highest);
    if (filter->paramCount() == 3)
      check(filter->curve(2), GainLimits.lowest, GainLimits.highest);
  }
}

// Counts all three curves of a filter whatever its type; the figure is only printed and decides
// nothing.
int nodeCount(const Document& doc) {
  int count = doc.ampCurve().count();
  for (const auto& filter : doc.filters())
    for (int k = 0; k < 3; ++k)
      count += filter->curve(k).count();
  return count;
}

} // namespace

TEST(RecordingMatchQuality, EveryTestRecordingComesWithinTheBound) {
  TempDir dir;
  std::vector<TestRecording> recordings;
  for (const char* example : {"rain", "surf", "sweep", "wind"}) {
    Document doc;
    doc.open(testData(std::string("../../examples/") + example + ".crv"));
    const std::string path = dir.file(std::string(example) + ".wav");
    writeWav(path, renderLeft(doc, Seconds, 44100, RecordingSeed), 44100);
    recordings.push_back({std::string("example ") + example, path});
  }
  for (std::uint64_t seed = 11; seed <= 16; ++seed) {
    const std::unique_ptr<Document> doc = randomDesign(seed);
    // Odd seeds are rendered at 44100 Hz and even ones at 48000, so both rates are covered.
    const int rate = seed % 2 ? 44100 : 48000;
    const std::string path = dir.file("random" + std::to_string(seed) + ".wav");
    writeWav(path, renderLeft(*doc, Seconds, rate, RecordingSeed), rate);
    recordings.push_back({"random design " + std::to_string(seed), path});
  }
  const struct {
    const char* name;
    const char* effects;
  } textures[] = {
      {"pink-band-tremolo", "-r 44100 -c 1 %s synth 10 pinknoise band 1200 500 tremolo 0.4 70"},
      {"brown-swell", "-r 48000 -c 2 %s synth 10 brownnoise gain -6 fade q 3 10 4 highpass 60"},
      {"white-filtered-32k", "-r 32000 -c 1 %s synth 10 whitenoise highpass 300 lowpass 5000 "
                             "tremolo 1.3 40"},
  };
  for (const auto& texture : textures) {
    const std::string path = dir.file(std::string(texture.name) + ".wav");
    char effects[512];
    // The table's text serves as the format, so each entry needs exactly one %s and no other
    // percent sign. The quotes keep a path with spaces in one piece for the shell.
    std::snprintf(effects, sizeof effects, texture.effects, ("'" + path + "'").c_str());
    // -R makes sox use the same random numbers on each run, so the textures repeat; -n stands for
    // the absent input file.
    const std::string command = std::string("sox -R -q -n -b 24 ") + effects + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    recordings.push_back({std::string("sox ") + texture.name, path});
  }

  for (const TestRecording& test : recordings) {
    SCOPED_TRACE(test.name);
    const Recording recording = readRecording(test.path);
    const std::optional<MatchResult> match = matchRecording(recording, MatchSettings{});
    ASSERT_TRUE(match && match->design);
    Document& design = *match->design;
    // The 2.0 has to agree with the nodes per second of the default settings the match was made
    // with.
    expectEditable(design, recording.seconds(), recording.sampleRate, 2.0);
    const int rate = recording.sampleRate;
    const BandLevels original = levelsOf(recording.samples, rate);
    const double dMatch = bandDistance(
        original, levelsOf(renderLeft(design, recording.seconds(), rate, NoiseStartState), rate));
    // Two renders of the matched design that differ in their seed alone: the distance that noise
    // leaves even between equals.
    const double dSeeds =
        bandDistance(levelsOf(renderLeft(design, recording.seconds(), rate, 1), rate),
                     levelsOf(renderLeft(design, recording.seconds(), rate, 2), rate));
    const double dFixed =
        bandDistance(original, levelsOf(fixedEqualiserNoise(recording.samples), rate));
    // The match may lie 1 dB above the distance between seeds or reach 0.6 of the equaliser's,
    // whichever is larger: with seeds at 2 dB and the equaliser at 6 dB the bound is max(3.0, 3.6)
    // = 3.6 dB.
    const double bound = std::max(dSeeds + 1.0, 0.6 * dFixed);
    std::printf("%-28s D %.2f dB  seeds %.2f dB  fixed %.2f dB  bound %.2f dB  "
                "%d filters  %d nodes\n",
                test.name.c_str(), dMatch, dSeeds, dFixed, bound, design.filterCount(),
                nodeCount(design));
    // EXPECT lets the loop go on, so one recording over its bound does not hide the figures of the
    // rest.
    EXPECT_LE(dMatch, bound);
  }
}

} // namespace quellora
