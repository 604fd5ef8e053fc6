// The rules of delivery renders, each on a small fixture: the sample
// formats, the renderer's values before rounding, the variation states, the
// loop cross-fade, the level and the refusals.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sndfile.h>
#include <string>
#include <vector>

#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/LoopFade.h"
#include "doc/Loudness.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/ClipCount.h"
#include "synth/Noise.h"
#include "synth/NoiseValues.h"
#include "synth/SampleFormats.h"
#include "synth/Variations.h"

namespace quellora {

namespace {

TEST(SampleFormats, QuantiseTheHalvedSampleAtTheExtremesAndOnTies) {
  struct Case {
    double v;
    std::int16_t bits16;
    std::int32_t bits24;
  };
  const Case cases[] = {
      {16380.0, 16380, 4193280},    // y = +32760, the upper limit
      {-16380.0, -16380, -4193280}, // y = -32760
      {0.5, 0, 128},                // a 16-bit tie goes to the even 0
      {1.5, 2, 384},
      {-2.5, -2, -640},
      {1.0 / 512, 0, 0}, // times 256: 0.5, a 24-bit tie, to 0
      {3.0 / 512, 0, 2}, // 1.5 to 2
      {-5.0 / 512, 0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(quantiseSample16(c.v), c.bits16);
    EXPECT_EQ(quantiseSample24(c.v), c.bits24);
  }
  EXPECT_EQ(quantiseSampleFloat(16380.0), 0.4998779296875f); // exact
  EXPECT_EQ(quantiseSampleFloat(-16380.0), -0.4998779296875f);
  // v / 32768 halfway between two floats goes to the even one.
  const double ulp = std::ldexp(1.0, -24);
  EXPECT_EQ(quantiseSampleFloat(0.25 * 32768 * (1 + ulp)), 0.25f);
  EXPECT_EQ(quantiseSampleFloat(0.25 * 32768 * (1 + 3 * ulp)),
            static_cast<float>(0.25 * (1 + 4 * ulp)));
  // Beyond the range (headroom or a gain gets there) each format holds its
  // end, the same distance from 0 on both sides; float keeps the value.
  EXPECT_EQ(quantiseSample16(40000.0), 32767);
  EXPECT_EQ(quantiseSample16(-40000.0), -32767);
  EXPECT_EQ(quantiseSample16(-32767.5), -32767);
  EXPECT_EQ(quantiseSample24(40000.0), 8388607);
  EXPECT_EQ(quantiseSample24(-32768.0), -8388607);
  EXPECT_EQ(quantiseSample24(32767.999), 8388607);
  EXPECT_EQ(quantiseSample24(std::nan("")), -8388607);
  EXPECT_EQ(quantiseSampleFloat(65536.0), 2.0f);
}

TEST(Variations, StatesFromAKnownSeed) {
  EXPECT_EQ(mix32(0), 0u);
  EXPECT_EQ(variationNoiseState(0x159A55E5, 1), 0x6BEE0DEDu);
  EXPECT_EQ(variationNoiseState(0x159A55E5, 2), 0xE1658AC3u);
  EXPECT_EQ(variationNoiseState(0x159A55E5, 3), 0x26609ED4u);
  EXPECT_EQ(variationNoiseState(12345, 1), 0x479199B4u);
  EXPECT_EQ(variationNoiseState(12345, 2), 0x30C2CBD5u);
  EXPECT_EQ(variationNoiseState(12345, 3), 0x3B5FD909u);
  // Seed + K * 0x9E3779B9 wraps to 0, which mixes to 0: 1 instead.
  EXPECT_EQ(variationNoiseState(0x61C88647, 1), 1u);
}

TEST(Variations, NoStateStandsStill) {
  // The states on which the generator gives one value for ever, and a few
  // on its cycle.
  for (const std::uint32_t state : {0u, 0x4C7FFFFFu, 0x98FFFFFEu, 0xE57FFFFDu}) {
    std::uint32_t s = state;
    nextNoise(s);
    const std::uint32_t after = s;
    nextNoise(s);
    EXPECT_EQ(s, after) << std::hex << state;
    EXPECT_TRUE(noiseStandsStill(state)) << std::hex << state;
  }
  for (const std::uint32_t state : {1u, 0x159A55E5u, 0x4C7FFFFEu, 0xFFFFFFFFu})
    EXPECT_FALSE(noiseStandsStill(state)) << std::hex << state;
  // Seeds whose first variation mixes to 0x4C7FFFFF and 0xE57FFFFD start
  // from 1 instead.
  EXPECT_EQ(mix32(0x6FA1272Du + 0x9E3779B9u), 0x4C7FFFFFu);
  EXPECT_EQ(variationNoiseState(0x6FA1272D, 1), 1u);
  EXPECT_EQ(mix32(0x703F75B3u + 0x9E3779B9u), 0xE57FFFFDu);
  EXPECT_EQ(variationNoiseState(0x703F75B3, 1), 1u);
}

TEST(Variations, PathsNumberTheNameBeforeTheExtension) {
  EXPECT_EQ(variationPath("out/wind.wav", 3), "out/wind-3.wav");
  EXPECT_EQ(variationPath("a.b/wind", 1), "a.b/wind-1");
  EXPECT_EQ(variationPath("wind.tar.flac", 12), "wind.tar-12.flac");
}

TEST(LoopFade, FirstAndLastFramesOfTheCrossFade) {
  constexpr std::int64_t frames = 4;
  std::vector<double> head = {1000, -1000, 1000, -1000, 1000, -1000, 1000, -1000};
  const std::vector<double> tail = {200, 300, 200, 300, 200, 300, 200, 300};
  crossFadeLoop(head.data(), tail.data(), 0, frames, frames);
  const double a0 = M_PI / 2 * 0.5 / 4, a3 = M_PI / 2 * 3.5 / 4;
  EXPECT_DOUBLE_EQ(head[0], 1000 * std::sin(a0) + 200 * std::cos(a0));
  EXPECT_DOUBLE_EQ(head[1], -1000 * std::sin(a0) + 300 * std::cos(a0));
  EXPECT_DOUBLE_EQ(head[6], 1000 * std::sin(a3) + 200 * std::cos(a3));
  EXPECT_DOUBLE_EQ(head[7], -1000 * std::sin(a3) + 300 * std::cos(a3));
}

TEST(LevelTarget, ParsesPeakAndLoudnessAndRefusesTheRest) {
  const LevelTarget peak = parseLevelTarget("peak:-1");
  EXPECT_EQ(peak.mode, LevelMode::Peak);
  EXPECT_EQ(peak.target, -1.0);
  const LevelTarget loud = parseLevelTarget("LUFS:-23.5");
  EXPECT_EQ(loud.mode, LevelMode::Loudness);
  EXPECT_EQ(loud.target, -23.5);
  for (const char* bad : {"rms:-20", "peak", "peak:", "lufs:loud", "lufs:inf", "", "lufs:-120",
                          "lufs:-70.01", "peak:-101", "peak:0.5", "lufs:1"})
    EXPECT_THROW(parseLevelTarget(bad), std::invalid_argument) << bad;
  // The bounds themselves are targets.
  EXPECT_EQ(parseLevelTarget("lufs:-70").target, -70.0);
  EXPECT_EQ(parseLevelTarget("peak:-100").target, -100.0);
}

class DeliveryRender : public ::testing::Test {
protected:
  void SetUp() override {
    m_doc.addFilter();
    m_doc.setFilterType(0, FilterType::LowPass);
    addPoints(m_doc.filter(0).curve(0), {{0, 800}, {0.4, 6000}});
    addPoints(m_doc.filter(0).curve(1), {{0, 60}});
    m_doc.addFilter();
    m_doc.setFilterType(1, FilterType::Peak);
    addPoints(m_doc.filter(1).curve(0), {{0, 2000}});
    addPoints(m_doc.filter(1).curve(1), {{0, 30}});
    addPoints(m_doc.filter(1).curve(2), {{0, 9}, {0.4, -3}});
    addPoints(m_doc.ampCurve(), {{0, 3}, {0.4, -6}});
  }

  // Values of a render of Frames frames from the renderer.
  std::vector<double> values(std::int64_t frames, int rate = RenderSampleRate,
                             std::uint32_t seed = NoiseStartState,
                             ValueRange range = ValueRange::Limited) {
    DocumentRenderer renderer(m_doc, 0.0, rate, seed);
    std::vector<double> v(static_cast<std::size_t>(frames * 2));
    for (std::int64_t done = 0; done < frames; done += RenderBufferFrames)
      renderer.nextValues(
          v.data() + done * 2,
          static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, frames - done)), range);
    return v;
  }

  static std::vector<float> floatsOf(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
      return {};
    std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
  }

  Document m_doc;
  TempDir m_dir;
};

// Rounded, the values are exactly what renderNoise stores, in mirrored
// chains and in chains whose channels are apart.
TEST_F(DeliveryRender, ValuesRoundToWhatTheRendererStores) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart);
    const NoiseSource source{SourceColor::White, apart ? 0.5 : 0.0};
    std::vector<std::int16_t> stored(3 * RenderBufferFrames * 2);
    std::vector<double> v(stored.size());
    RenderChains a =
        RenderChains::make(m_doc.filters(), m_doc.ampFilter(), NoiseStartState, source);
    seekChains(a, 0.0);
    for (int buffer = 0; buffer < 3; ++buffer)
      renderNoise(a, stored.data() + buffer * RenderBufferFrames * 2, RenderRequest::fresh(),
                  RenderBufferFrames * 2);
    RenderChains b =
        RenderChains::make(m_doc.filters(), m_doc.ampFilter(), NoiseStartState, source);
    seekChains(b, 0.0);
    for (int buffer = 0; buffer < 3; ++buffer)
      renderNoiseValues(b, v.data() + buffer * RenderBufferFrames * 2, RenderBufferFrames);
    for (std::size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(quantiseSample16(v[i]), stored[i]) << "sample " << i;
    EXPECT_EQ(a.noise, b.noise);
  }
}

TEST_F(DeliveryRender, EveryPlanTakesTheRate) {
  RenderChains chains = RenderChains::make(m_doc.filters(), m_doc.ampFilter());
  setChainsSampleRate(chains, 48000.0f);
  for (const FilterPlan& plan : chains.plans)
    EXPECT_EQ(plan.blockLen(), 480);
  EXPECT_EQ(chains.gainPlan->blockLen(), 480);
  EXPECT_EQ(renderFrameCount(1.0, 48000), 48000);
  EXPECT_EQ(renderFrameCount(0.5 / 8000, 8000), 0);
  EXPECT_EQ(renderFrameCount(2.5 / 8000, 8000), 2);
}

// Each format holds exactly its rule applied to the values.
TEST_F(DeliveryRender, FilesHoldTheFormatsRules) {
  struct Case {
    const char* name;
    SampleBits bits;
    int rate;
  };
  const Case cases[] = {{"a.wav", SampleBits::Bits24, 48000},
                        {"b.wav", SampleBits::Float32, 96000},
                        {"c.flac", SampleBits::Bits24, 44100},
                        {"d.wav", SampleBits::Bits16, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings;
    settings.duration = 0.3;
    settings.sampleRate = c.rate;
    settings.bits = c.bits;
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file(c.name), settings));
    const std::vector<double> v =
        values(renderFrameCount(0.3, c.rate), c.rate, NoiseStartState,
               c.bits == SampleBits::Bits16 ? ValueRange::Limited : ValueRange::Headroom);
    SF_INFO info{};
    SNDFILE* file = sf_open(m_dir.file(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, c.rate);
    ASSERT_EQ(info.frames * 2, static_cast<sf_count_t>(v.size()));
    if (c.bits == SampleBits::Float32) {
      std::vector<float> s(v.size());
      sf_readf_float(file, s.data(), info.frames);
      for (std::size_t i = 0; i < v.size(); ++i)
        ASSERT_EQ(s[i], quantiseSampleFloat(v[i])) << i;
    } else {
      std::vector<int> s(v.size());
      sf_readf_int(file, s.data(), info.frames);
      for (std::size_t i = 0; i < v.size(); ++i) {
        const std::int32_t want = c.bits == SampleBits::Bits24 ? quantiseSample24(v[i]) * 256
                                                               : quantiseSample16(v[i]) * 65536;
        ASSERT_EQ(s[i], want) << i;
      }
    }
    sf_close(file);
  }
}

// N + Cn frames are rendered; the file's first Cn frames are the
// cross-fade, the rest as rendered; held in memory and rendered twice alike.
TEST_F(DeliveryRender, LoopCrossFadesTheStartWithTheFramesAfterTheEnd) {
  const std::int64_t n = 20000, cn = 4410;
  const std::vector<double> x = values(n + cn);
  for (const std::int64_t memory : {DefaultRenderMemoryBytes, std::int64_t{0}}) {
    SCOPED_TRACE(memory);
    RenderSettings settings;
    settings.duration = static_cast<double>(n) / RenderSampleRate;
    settings.bits = SampleBits::Float32;
    settings.loopFade = 0.1;
    settings.memoryLimitBytes = memory;
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("loop.wav"), settings));
    SF_INFO info{};
    const std::vector<float> s = floatsOf(m_dir.file("loop.wav"), info);
    ASSERT_EQ(info.frames, n);
    for (const std::int64_t i : {std::int64_t{0}, cn - 1}) {
      const double a = M_PI / 2 * (i + 0.5) / cn;
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(s[i * 2 + c], quantiseSampleFloat(x[i * 2 + c] * std::sin(a) +
                                                    x[(n + i) * 2 + c] * std::cos(a)))
            << "frame " << i;
    }
    for (const std::int64_t i : {cn, n - 1})
      EXPECT_EQ(s[i * 2], quantiseSampleFloat(x[i * 2])) << "frame " << i;
    SF_INSTRUMENT instrument{};
    SNDFILE* file = sf_open(m_dir.file("loop.wav").c_str(), SFM_READ, &info);
    ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)), SF_TRUE);
    sf_close(file);
    ASSERT_EQ(instrument.loop_count, 1);
    EXPECT_EQ(instrument.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(instrument.loops[0].start, 0u);
    // libsndfile reads the chunk's inclusive end N - 1 as the end N.
    EXPECT_EQ(instrument.loops[0].end, static_cast<unsigned>(n));
  }
}

// The file is held in memory up to a size and rendered twice beyond it;
// both give the same bytes.
TEST_F(DeliveryRender, LevelledRenderInMemoryEqualsTheTwoPassRender) {
  RenderSettings settings;
  settings.duration = 0.5;
  settings.bits = SampleBits::Bits24;
  settings.level = parseLevelTarget("lufs:-20");
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("held.flac"), settings));
  settings.memoryLimitBytes = 0;
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("twice.flac"), settings));
  SF_INFO a{}, b{};
  EXPECT_EQ(floatsOf(m_dir.file("held.flac"), a), floatsOf(m_dir.file("twice.flac"), b));
}

// A file depends on the document and the settings alone: two renders of
// each delivery format that carries no random stream number are the same
// bytes (a float WAV would otherwise carry a time stamp).
TEST_F(DeliveryRender, TheSameRenderGivesTheSameBytes) {
  for (const SampleBits bits : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32}) {
    for (const char* ext : {".wav", ".flac"}) {
      if (bits == SampleBits::Float32 && std::string(ext) == ".flac")
        continue;
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(static_cast<int>(bits)));
      RenderSettings settings;
      settings.duration = 0.3;
      settings.sampleRate = 48000;
      settings.bits = bits;
      ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file(std::string("one") + ext), settings));
      ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file(std::string("two") + ext), settings));
      const std::string one = readWholeFile(m_dir.file(std::string("one") + ext));
      EXPECT_EQ(one, readWholeFile(m_dir.file(std::string("two") + ext)));
      EXPECT_EQ(one.find("PEAK"), std::string::npos); // its time stamp is in seconds
    }
  }
}

TEST_F(DeliveryRender, PeakLevelPutsTheLargestSampleAtTheTarget) {
  for (const double target : {-1.0, -12.5, 0.0}) {
    SCOPED_TRACE(target);
    RenderSettings settings;
    settings.duration = 0.4;
    settings.bits = SampleBits::Float32;
    settings.level = {LevelMode::Peak, target};
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("p.wav"), settings));
    SF_INFO info{};
    double peak = 0;
    for (const float s : floatsOf(m_dir.file("p.wav"), info))
      peak = std::max(peak, std::abs(static_cast<double>(s)));
    EXPECT_NEAR(levelDecibels(peak), target, 0.05);
  }
}

// Loudness measured on the written file, by libebur128.
double fileLoudness(const std::string& path, double* truePeak = nullptr) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<double> s(static_cast<std::size_t>(info.frames * 2));
  sf_readf_double(file, s.data(), info.frames);
  sf_close(file);
  LoudnessMeter meter(info.samplerate);
  meter.addFrames(s.data(), s.size() / 2, 32768.0);
  const Loudness l = meter.result();
  if (truePeak)
    *truePeak = levelDecibels(l.truePeak);
  return l.integrated;
}

TEST_F(DeliveryRender, LoudnessTargetAndTheTruePeakGuard) {
  RenderSettings settings;
  settings.duration = 3.0;
  settings.sampleRate = 48000;
  settings.bits = SampleBits::Bits24;
  settings.level = parseLevelTarget("lufs:-23");
  const auto quiet = renderAudioFile(m_doc, m_dir.file("l.wav"), settings);
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(quiet->peakLimited);
  // The report is the meter's reading of the samples as written.
  EXPECT_EQ(quiet->loudness->integrated, fileLoudness(m_dir.file("l.wav")));
  EXPECT_NEAR(quiet->loudness->integrated, -23.0, 0.05);

  // Noise at -2 LUFS would peak far above -1 dBTP: the gain gives way.
  settings.level = parseLevelTarget("lufs:-2");
  const auto loud = renderAudioFile(m_doc, m_dir.file("g.wav"), settings);
  ASSERT_TRUE(loud);
  EXPECT_TRUE(loud->peakLimited);
  double truePeak = 0;
  const double reached = fileLoudness(m_dir.file("g.wav"), &truePeak);
  EXPECT_LE(truePeak, -1.0 + 0.05);
  EXPECT_GT(truePeak, -1.0 - 0.3);
  EXPECT_LT(reached, -2.5);
  EXPECT_NEAR(loud->loudness->integrated, reached, 0.3);
  EXPECT_NEAR(levelDecibels(loud->loudness->truePeak), -1.0, 1e-9);
}

TEST_F(DeliveryRender, RefusesWhatCannotBeMadeAndLeavesNoFile) {
  struct Case {
    const char* what;
    const char* name;
    void (*change)(RenderSettings&);
  };
  const Case cases[] = {
      {"seed 0", "a.wav", [](RenderSettings& s) { s.seed = 0; }},
      {"seed at the generator's other fixed point", "a.wav",
       [](RenderSettings& s) { s.seed = 0x4C7FFFFF; }},
      {"seed that steps onto the fixed point", "a.wav",
       [](RenderSettings& s) { s.seed = 0xE57FFFFD; }},
      {"rate 0", "a.wav", [](RenderSettings& s) { s.sampleRate = 0; }},
      {"rate 1000000", "a.wav", [](RenderSettings& s) { s.sampleRate = 1000000; }},
      {"float FLAC", "a.flac", [](RenderSettings& s) { s.bits = SampleBits::Float32; }},
      {"loop longer than the render", "a.wav", [](RenderSettings& s) { s.loopFade = 1.5; }},
      {"quality 11", "a.ogg", [](RenderSettings& s) { s.quality = 11; }},
      {"peak above full scale", "a.wav",
       [](RenderSettings& s) {
         s.level = {LevelMode::Peak, 0.5};
       }},
      {"unknown type", "a.aiff", [](RenderSettings&) {}},
      {"Opus at 44100 Hz", "a.opus", [](RenderSettings&) {}},
      {"loudness below -70 LUFS", "a.wav",
       [](RenderSettings& s) {
         s.level = {LevelMode::Loudness, -70.5};
       }},
      {"peak below -100 dBFS", "a.wav",
       [](RenderSettings& s) {
         s.level = {LevelMode::Peak, -120};
       }},
      {"true-peak ceiling below -20 dBTP", "a.wav",
       [](RenderSettings& s) { s.truePeakCeiling = -20.5; }},
      {"true-peak ceiling above 0 dBTP", "a.wav",
       [](RenderSettings& s) { s.truePeakCeiling = 0.1; }},
      {"true-peak ceiling not a number", "a.wav",
       [](RenderSettings& s) { s.truePeakCeiling = std::nan(""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSettings settings;
    settings.duration = 1.0;
    c.change(settings);
    EXPECT_THROW(renderAudioFile(m_doc, m_dir.file(c.name), settings), std::invalid_argument);
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

TEST_F(DeliveryRender, LevelOfSilenceIsRefused) {
  m_doc.ampCurve().clear();
  addPoints(m_doc.ampCurve(), {{0, -7000}}); // a gain of exactly 0
  RenderSettings settings;
  settings.duration = 0.5;
  settings.level = parseLevelTarget("peak:-1");
  EXPECT_THROW(renderAudioFile(m_doc, m_dir.file("s.wav"), settings), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

TEST_F(DeliveryRender, VariationsStartFromTheirOwnStates) {
  RenderSettings settings;
  settings.duration = 0.2;
  settings.seed = 12345;
  const auto reports = renderVariations(m_doc, m_dir.file("v.wav"), settings, 3, 2);
  ASSERT_TRUE(reports);
  ASSERT_EQ(reports->size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::string path = m_dir.file("v-" + std::to_string(k) + ".wav");
    EXPECT_EQ((*reports)[k - 1].path, path);
    SF_INFO info{};
    const std::vector<float> s = floatsOf(path, info);
    const std::vector<double> v =
        values(renderFrameCount(0.2), RenderSampleRate, variationNoiseState(12345, k));
    ASSERT_EQ(s.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      ASSERT_EQ(s[i], quantiseSample16(v[i]) / 32768.0f) << i;
  }
}

TEST_F(DeliveryRender, CancelledVariationsLeaveNothing) {
  std::atomic<bool> cancel{false};
  RenderControl control;
  control.cancel = &cancel;
  control.onProgress = [&](std::int64_t done, std::int64_t) {
    if (done > 0)
      cancel = true;
  };
  RenderSettings settings;
  settings.duration = 2.0;
  EXPECT_FALSE(renderVariations(m_doc, m_dir.file("v.wav"), settings, 4, 2, control));
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

// A levelled render stops where it is cancelled, in its measuring pass or
// in its writing one, held in memory or rendered twice, while its meters
// still work beside it; nothing is left behind.
TEST_F(DeliveryRender, CancelledLevelledRendersLeaveNothing) {
  for (const char* level : {"peak:-1", "lufs:-23"})
    for (const std::int64_t memory : {DefaultRenderMemoryBytes, std::int64_t{1} << 16})
      for (const double at : {0.1, 0.3, 0.6, 0.9}) {
        SCOPED_TRACE(testing::Message() << level << ", " << memory << " bytes, at " << at);
        std::atomic<bool> cancel{false};
        RenderControl control;
        control.cancel = &cancel;
        control.onProgress = [&](std::int64_t done, std::int64_t total) {
          if (done >= at * static_cast<double>(total))
            cancel = true;
        };
        RenderSettings settings;
        settings.duration = 3.0;
        settings.level = parseLevelTarget(level);
        settings.memoryLimitBytes = memory;
        EXPECT_FALSE(renderAudioFile(m_doc, m_dir.file("c.wav"), settings, control));
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
      }
}

// The disk fills while a levelled render writes, on the writing thread
// beside a second render or in the render's own: the system's reason comes
// out, and no file is left.
TEST_F(DeliveryRender, AFullDiskStopsALevelledRenderWithTheSystemsReason) {
  const SmallDisk disk(64 << 10);
  if (!disk.mounted())
    GTEST_SKIP() << disk.why();
  for (const char* level : {"peak:-1", "lufs:-23"})
    for (const std::int64_t memory : {DefaultRenderMemoryBytes, std::int64_t{1} << 16}) {
      SCOPED_TRACE(testing::Message() << level << ", " << memory << " bytes");
      RenderSettings settings;
      settings.duration = 3.0;
      settings.level = parseLevelTarget(level);
      settings.memoryLimitBytes = memory;
      try {
        renderAudioFile(m_doc, disk.file("full.wav"), settings);
        ADD_FAILURE() << "written";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot write the audio file: No space left on device");
      }
      EXPECT_TRUE(std::filesystem::is_empty(disk.path()));
    }
}

TEST_F(DeliveryRender, FlacAndOggLoopsCarryLoopTags) {
  for (const char* name : {"t.flac", "t.ogg"}) {
    SCOPED_TRACE(name);
    RenderSettings settings;
    settings.duration = 0.5;
    settings.loopFade = 0.05;
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file(name), settings));
    std::ifstream in(m_dir.file(name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("LOOPSTART=0"), std::string::npos);
    EXPECT_NE(bytes.find("LOOPLENGTH=22050"), std::string::npos);
    // Still a valid file of N frames (an Ogg page with a wrong checksum
    // would be skipped).
    SF_INFO info{};
    EXPECT_EQ(floatsOf(m_dir.file(name), info).size(), 2u * 22050);
  }
}

TEST_F(DeliveryRender, PeriodOfACyclicDocument) {
  EXPECT_EQ(documentPeriod(m_doc), 0.4);
  addPoints(m_doc.filter(1).curve(1), {{0.5, 40}}); // spans 0.5 s
  EXPECT_EQ(documentPeriod(m_doc), std::nullopt);
}

// The measure takes the design before any limit: this one peaks above the
// plain 16-bit render's limit, and the samples that render holds at it are
// counted.
TEST_F(DeliveryRender, MeasuresWithoutWriting) {
  RenderSettings settings;
  settings.duration = 1.0;
  ClipCount limited;
  const std::optional<Loudness> l = measureRender(m_doc, settings, {}, &limited);
  ASSERT_TRUE(l);
  EXPECT_TRUE(std::isfinite(l->integrated));
  EXPECT_GE(l->truePeak, l->samplePeak);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
  const std::vector<double> v =
      values(RenderSampleRate, RenderSampleRate, NoiseStartState, ValueRange::Headroom);
  double peak = 0;
  for (const double x : v)
    peak = std::max(peak, std::abs(x));
  EXPECT_GT(peak, LimitedValue);
  EXPECT_DOUBLE_EQ(l->samplePeak, peak / 32768.0);
  ClipCount stored;
  stored.addLimited(values(RenderSampleRate).data(), RenderSampleRate);
  EXPECT_GT(stored.total(), 0);
  EXPECT_EQ(limited.samples, stored.samples);
}

// The samples as the file holds them, on the scale of v.
std::vector<double> storedValues(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return {};
  std::vector<double> s(static_cast<std::size_t>(info.frames * 2));
  sf_readf_double(file, s.data(), info.frames);
  sf_close(file);
  for (double& x : s)
    x *= 32768.0;
  return s;
}

// Each render reports the samples that did not fit: the plain 16-bit
// render those its limit held (counted in the file), the wider formats
// those beyond full scale (saturated, or kept by float); the peak is the
// design's, without the limit.
TEST_F(DeliveryRender, EveryFormatReportsWhatDidNotFit) {
  struct Case {
    const char* name;
    SampleBits bits;
    double louder; // dB on every amplitude node
    LevelTarget level;
    enum { None, Held, Beyond } clips;
    bool kept;
  };
  const Case cases[] = {
      {"a.wav", SampleBits::Bits16, 3, {}, Case::Held, false},
      {"a.flac", SampleBits::Bits16, 3, {}, Case::Held, false},
      {"b.wav", SampleBits::Bits24, 0, {}, Case::None, false},
      {"c.wav", SampleBits::Bits24, 9, {}, Case::Beyond, false},
      {"c.flac", SampleBits::Bits24, 9, {}, Case::Beyond, false},
      {"d.wav", SampleBits::Float32, 9, {}, Case::Beyond, true},
      {"e.ogg", SampleBits::Bits16, 9, {}, Case::Beyond, true},
      {"f.wav", SampleBits::Bits16, 9, {LevelMode::Peak, -1}, Case::None, false},
      {"g.wav", SampleBits::Bits16, 0, {}, Case::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_doc.ampCurve().clear();
    addPoints(m_doc.ampCurve(), {{0, 3 + c.louder}, {0.4, -6 + c.louder}});
    if (std::string(c.name) == "g.wav") // below the limit
      addPoints(m_doc.ampCurve(), {{0, -6}});
    RenderSettings settings;
    settings.duration = 0.4;
    settings.bits = c.bits;
    settings.level = c.level;
    const std::optional<RenderReport> report = renderAudioFile(m_doc, m_dir.file(c.name), settings);
    ASSERT_TRUE(report);
    if (c.clips == Case::None) {
      EXPECT_FALSE(report->clips);
      continue;
    }
    ASSERT_TRUE(report->clips);
    const std::vector<double> design =
        values(renderFrameCount(0.4), RenderSampleRate, NoiseStartState, ValueRange::Headroom);
    ClipCount want;
    want.addPeak(design.data(), design.size());
    if (c.clips == Case::Held) {
      std::vector<std::int16_t> stored;
      for (const double x : storedValues(m_dir.file(c.name)))
        stored.push_back(static_cast<std::int16_t>(x));
      want.addLimited(stored.data(), stored.size() / 2);
    } else {
      want.addAboveFullScale(design.data(), design.size() / 2, 1.0);
    }
    EXPECT_GT(want.total(), 0);
    EXPECT_EQ(report->clips->samples, want.samples);
    EXPECT_EQ(report->clips->peak, want.peak / 32768.0);
    EXPECT_EQ(report->clips->kept, c.kept);
    EXPECT_EQ(report->clips->peak > 1.0, c.clips == Case::Beyond);
  }
}

// A 16-bit loop keeps the limit as before: its values are the limited
// render's, cross-faded, then rounded; what the limit held in the frames
// that make the file (the cross-faded end included) is counted.
TEST_F(DeliveryRender, SixteenBitLoopKeepsTheLimit) {
  const std::int64_t n = 20000, cn = 4410;
  std::vector<double> x = values(n + cn);
  ClipCount held;
  held.addLimited(x.data(), static_cast<std::size_t>(n + cn));
  ASSERT_GT(held.total(), 0);
  crossFadeLoop(x.data(), x.data() + n * 2, 0, cn, cn);
  for (const std::int64_t memory : {DefaultRenderMemoryBytes, std::int64_t{0}}) {
    SCOPED_TRACE(memory);
    RenderSettings settings;
    settings.duration = static_cast<double>(n) / RenderSampleRate;
    settings.loopFade = 0.1;
    settings.memoryLimitBytes = memory;
    const auto report = renderAudioFile(m_doc, m_dir.file("loop.wav"), settings);
    ASSERT_TRUE(report);
    const std::vector<double> s = storedValues(m_dir.file("loop.wav"));
    ASSERT_EQ(s.size(), static_cast<std::size_t>(2 * n));
    for (std::size_t i = 0; i < s.size(); ++i)
      ASSERT_EQ(s[i], quantiseSample16(x[i])) << i;
    ASSERT_TRUE(report->clips);
    EXPECT_EQ(report->clips->samples, held.samples);
  }
}

// The level reported is the written file's: a peak of -95 dBFS rounds to
// one step at 16 bits, which the report and its note say; at 24 bits the
// target holds.
TEST_F(DeliveryRender, LevelsAreMeasuredOnTheSamplesWritten) {
  RenderSettings settings;
  settings.duration = 0.4;
  settings.level = parseLevelTarget("peak:-95");
  const auto coarse = renderAudioFile(m_doc, m_dir.file("c.wav"), settings);
  ASSERT_TRUE(coarse && coarse->loudness);
  double largest = 0;
  for (const double x : storedValues(m_dir.file("c.wav")))
    largest = std::max(largest, std::abs(x));
  EXPECT_EQ(largest, 1.0);
  EXPECT_EQ(coarse->loudness->samplePeak, 1.0 / 32768.0);
  // Rounding moves the true peak too: it is measured on the file.
  double fileTruePeak = 0;
  fileLoudness(m_dir.file("c.wav"), &fileTruePeak);
  EXPECT_DOUBLE_EQ(levelDecibels(coarse->loudness->truePeak), fileTruePeak);
  EXPECT_EQ(levelShortfallText(*coarse, settings.level),
            "the file's peak is -90.3 dBFS, not the -95.0 dBFS asked: its samples round to too "
            "few steps");

  settings.bits = SampleBits::Bits24;
  const auto fine = renderAudioFile(m_doc, m_dir.file("f.wav"), settings);
  ASSERT_TRUE(fine && fine->loudness);
  EXPECT_NEAR(levelDecibels(fine->loudness->samplePeak), -95.0, 0.05); // 148 steps of 24 bits
  EXPECT_EQ(levelShortfallText(*fine, settings.level), std::nullopt);

  settings.bits = SampleBits::Bits16;
  settings.level = parseLevelTarget("peak:-100");
  const auto silent = renderAudioFile(m_doc, m_dir.file("s.wav"), settings);
  ASSERT_TRUE(silent && silent->loudness);
  EXPECT_EQ(silent->loudness->samplePeak, 0.0);
  EXPECT_EQ(levelShortfallText(*silent, settings.level),
            "the file is silent, not at the -100.0 dBFS asked: its samples round to too few "
            "steps");
}

TEST_F(DeliveryRender, TheTruePeakCeilingIsTheSettingsOne) {
  for (const double ceiling : {-20.0, -4.0, 0.0}) {
    SCOPED_TRACE(ceiling);
    RenderSettings settings;
    settings.duration = 3.0;
    settings.bits = SampleBits::Bits24;
    settings.level = parseLevelTarget("lufs:-1");
    settings.truePeakCeiling = ceiling;
    const auto report = renderAudioFile(m_doc, m_dir.file("t.wav"), settings);
    ASSERT_TRUE(report && report->loudness);
    EXPECT_TRUE(report->peakLimited);
    EXPECT_NEAR(levelDecibels(report->loudness->truePeak), ceiling, 1e-9);
    double fileTruePeak = 0;
    fileLoudness(m_dir.file("t.wav"), &fileTruePeak);
    EXPECT_NEAR(fileTruePeak, ceiling, 0.05);
    EXPECT_EQ(levelShortfallText(*report, settings.level), std::nullopt);
  }
}

// What lets the written file's true peak be taken from the unrounded one:
// no sequence of samples, however it alternates, gets a true peak beyond
// TruePeakGainBound times its largest sample.
TEST(LoudnessMeter, TruePeakStaysWithinItsBoundOverTheLargestSample) {
  for (const int rate : {8000, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    std::uint32_t state = 12345;
    std::vector<double> v(2 * 400000);
    for (double& x : v)
      x = (nextNoise(state) & 1) ? 100.0 : -100.0;
    LoudnessMeter meter(rate);
    meter.addFrames(v.data(), v.size() / 2);
    const double gain = meter.result().truePeak * 32768.0 / 100.0;
    EXPECT_LE(gain, TruePeakGainBound);
    EXPECT_GE(gain, 1.0);
  }
}

} // namespace

} // namespace quellora
