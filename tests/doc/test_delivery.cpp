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
    double V;
    std::int16_t Bits16;
    std::int32_t Bits24;
  };
  const Case Cases[] = {
      {16380.0, 16380, 4193280},    // y = +32760, the upper limit
      {-16380.0, -16380, -4193280}, // y = -32760
      {0.5, 0, 128},                // a 16-bit tie goes to the even 0
      {1.5, 2, 384},
      {-2.5, -2, -640},
      {1.0 / 512, 0, 0}, // times 256: 0.5, a 24-bit tie, to 0
      {3.0 / 512, 0, 2}, // 1.5 to 2
      {-5.0 / 512, 0, -2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.V);
    EXPECT_EQ(quantiseSample16(C.V), C.Bits16);
    EXPECT_EQ(quantiseSample24(C.V), C.Bits24);
  }
  EXPECT_EQ(quantiseSampleFloat(16380.0), 0.4998779296875f); // exact
  EXPECT_EQ(quantiseSampleFloat(-16380.0), -0.4998779296875f);
  // v / 32768 halfway between two floats goes to the even one.
  const double Ulp = std::ldexp(1.0, -24);
  EXPECT_EQ(quantiseSampleFloat(0.25 * 32768 * (1 + Ulp)), 0.25f);
  EXPECT_EQ(quantiseSampleFloat(0.25 * 32768 * (1 + 3 * Ulp)),
            static_cast<float>(0.25 * (1 + 4 * Ulp)));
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
    std::uint32_t S = state;
    nextNoise(S);
    const std::uint32_t After = S;
    nextNoise(S);
    EXPECT_EQ(S, After) << std::hex << state;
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
  constexpr std::int64_t Frames = 4;
  std::vector<double> Head = {1000, -1000, 1000, -1000, 1000, -1000, 1000, -1000};
  const std::vector<double> Tail = {200, 300, 200, 300, 200, 300, 200, 300};
  crossFadeLoop(Head.data(), Tail.data(), 0, Frames, Frames);
  const double A0 = M_PI / 2 * 0.5 / 4, A3 = M_PI / 2 * 3.5 / 4;
  EXPECT_DOUBLE_EQ(Head[0], 1000 * std::sin(A0) + 200 * std::cos(A0));
  EXPECT_DOUBLE_EQ(Head[1], -1000 * std::sin(A0) + 300 * std::cos(A0));
  EXPECT_DOUBLE_EQ(Head[6], 1000 * std::sin(A3) + 200 * std::cos(A3));
  EXPECT_DOUBLE_EQ(Head[7], -1000 * std::sin(A3) + 300 * std::cos(A3));
}

TEST(LevelTarget, ParsesPeakAndLoudnessAndRefusesTheRest) {
  const LevelTarget peak = parseLevelTarget("peak:-1");
  EXPECT_EQ(peak.mode, LevelMode::Peak);
  EXPECT_EQ(peak.target, -1.0);
  const LevelTarget Loud = parseLevelTarget("LUFS:-23.5");
  EXPECT_EQ(Loud.mode, LevelMode::Loudness);
  EXPECT_EQ(Loud.target, -23.5);
  for (const char* Bad : {"rms:-20", "peak", "peak:", "lufs:loud", "lufs:inf", "", "lufs:-120",
                          "lufs:-70.01", "peak:-101", "peak:0.5", "lufs:1"})
    EXPECT_THROW(parseLevelTarget(Bad), std::invalid_argument) << Bad;
  // The bounds themselves are targets.
  EXPECT_EQ(parseLevelTarget("lufs:-70").target, -70.0);
  EXPECT_EQ(parseLevelTarget("peak:-100").target, -100.0);
}

class DeliveryRender : public ::testing::Test {
protected:
  void SetUp() override {
    Doc.addFilter();
    Doc.setFilterType(0, FilterType::LowPass);
    AddPoints(Doc.filter(0).curve(0), {{0, 800}, {0.4, 6000}});
    AddPoints(Doc.filter(0).curve(1), {{0, 60}});
    Doc.addFilter();
    Doc.setFilterType(1, FilterType::Peak);
    AddPoints(Doc.filter(1).curve(0), {{0, 2000}});
    AddPoints(Doc.filter(1).curve(1), {{0, 30}});
    AddPoints(Doc.filter(1).curve(2), {{0, 9}, {0.4, -3}});
    AddPoints(Doc.ampCurve(), {{0, 3}, {0.4, -6}});
  }

  // Values of a render of Frames frames from the renderer.
  std::vector<double> Values(std::int64_t Frames, int Rate = RenderSampleRate,
                             std::uint32_t Seed = NoiseStartState,
                             ValueRange range = ValueRange::Limited) {
    DocumentRenderer Renderer(Doc, 0.0, Rate, Seed);
    std::vector<double> V(static_cast<std::size_t>(Frames * 2));
    for (std::int64_t Done = 0; Done < Frames; Done += RenderBufferFrames)
      Renderer.nextValues(
          V.data() + Done * 2,
          static_cast<int>(std::min<std::int64_t>(RenderBufferFrames, Frames - Done)), range);
    return V;
  }

  static std::vector<float> FloatsOf(const std::string& Path, SF_INFO& Info) {
    SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
    EXPECT_NE(File, nullptr) << Path;
    if (!File)
      return {};
    std::vector<float> Samples(static_cast<std::size_t>(Info.frames * Info.channels));
    sf_readf_float(File, Samples.data(), Info.frames);
    sf_close(File);
    return Samples;
  }

  Document Doc;
  TTempDir Dir;
};

// Rounded, the values are exactly what renderNoise stores, in mirrored
// chains and in chains whose right side has drifted from the left.
TEST_F(DeliveryRender, ValuesRoundToWhatTheRendererStores) {
  for (const bool Drifted : {false, true}) {
    SCOPED_TRACE(Drifted);
    // One after the other: both read the curves' playback cursor.
    std::vector<std::int16_t> Stored(3 * RenderBufferFrames * 2);
    std::vector<double> V(Stored.size());
    RenderChains A = RenderChains::make(Doc.filters(), Doc.ampFilter());
    seekChains(A, 0.0);
    if (Drifted)
      A.rightChain[0]->process(1000.0);
    for (int Buffer = 0; Buffer < 3; ++Buffer)
      renderNoise(A, Stored.data() + Buffer * RenderBufferFrames * 2, FreshRender,
                  RenderBufferFrames * 2);
    RenderChains B = RenderChains::make(Doc.filters(), Doc.ampFilter());
    seekChains(B, 0.0);
    if (Drifted)
      B.rightChain[0]->process(1000.0);
    for (int Buffer = 0; Buffer < 3; ++Buffer)
      renderNoiseValues(B, V.data() + Buffer * RenderBufferFrames * 2, RenderBufferFrames);
    for (std::size_t I = 0; I < V.size(); ++I)
      ASSERT_EQ(quantiseSample16(V[I]), Stored[I]) << "sample " << I;
    EXPECT_EQ(A.noise, B.noise);
  }
}

TEST_F(DeliveryRender, EveryCopyTakesTheRate) {
  RenderChains Chains = RenderChains::make(Doc.filters(), Doc.ampFilter());
  setChainsSampleRate(Chains, 48000.0f);
  for (const auto* Chain : {&Chains.leftChain, &Chains.rightChain})
    for (const auto& F : *Chain)
      EXPECT_EQ(F->blockLen(), 480);
  EXPECT_EQ(Chains.gainCopy->blockLen(), 480);
  EXPECT_EQ(renderFrameCount(1.0, 48000), 48000);
  EXPECT_EQ(renderFrameCount(0.5 / 8000, 8000), 0);
  EXPECT_EQ(renderFrameCount(2.5 / 8000, 8000), 2);
}

// Each format holds exactly its rule applied to the values.
TEST_F(DeliveryRender, FilesHoldTheFormatsRules) {
  struct Case {
    const char* Name;
    SampleBits Bits;
    int Rate;
  };
  const Case Cases[] = {{"a.wav", SampleBits::Bits24, 48000},
                        {"b.wav", SampleBits::Float32, 96000},
                        {"c.flac", SampleBits::Bits24, 44100},
                        {"d.wav", SampleBits::Bits16, 8000}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderSettings Settings;
    Settings.duration = 0.3;
    Settings.sampleRate = C.Rate;
    Settings.bits = C.Bits;
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File(C.Name), Settings));
    const std::vector<double> V =
        Values(renderFrameCount(0.3, C.Rate), C.Rate, NoiseStartState,
               C.Bits == SampleBits::Bits16 ? ValueRange::Limited : ValueRange::Headroom);
    SF_INFO Info{};
    SNDFILE* File = sf_open(Dir.File(C.Name).c_str(), SFM_READ, &Info);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(Info.samplerate, C.Rate);
    ASSERT_EQ(Info.frames * 2, static_cast<sf_count_t>(V.size()));
    if (C.Bits == SampleBits::Float32) {
      std::vector<float> S(V.size());
      sf_readf_float(File, S.data(), Info.frames);
      for (std::size_t I = 0; I < V.size(); ++I)
        ASSERT_EQ(S[I], quantiseSampleFloat(V[I])) << I;
    } else {
      std::vector<int> S(V.size());
      sf_readf_int(File, S.data(), Info.frames);
      for (std::size_t I = 0; I < V.size(); ++I) {
        const std::int32_t Want = C.Bits == SampleBits::Bits24 ? quantiseSample24(V[I]) * 256
                                                               : quantiseSample16(V[I]) * 65536;
        ASSERT_EQ(S[I], Want) << I;
      }
    }
    sf_close(File);
  }
}

// N + Cn frames are rendered; the file's first Cn frames are the
// cross-fade, the rest as rendered; held in memory and rendered twice alike.
TEST_F(DeliveryRender, LoopCrossFadesTheStartWithTheFramesAfterTheEnd) {
  const std::int64_t N = 20000, Cn = 4410;
  const std::vector<double> X = Values(N + Cn);
  for (const std::int64_t Memory : {DefaultRenderMemoryBytes, std::int64_t{0}}) {
    SCOPED_TRACE(Memory);
    RenderSettings Settings;
    Settings.duration = static_cast<double>(N) / RenderSampleRate;
    Settings.bits = SampleBits::Float32;
    Settings.loopFade = 0.1;
    Settings.memoryLimitBytes = Memory;
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("loop.wav"), Settings));
    SF_INFO Info{};
    const std::vector<float> S = FloatsOf(Dir.File("loop.wav"), Info);
    ASSERT_EQ(Info.frames, N);
    for (const std::int64_t I : {std::int64_t{0}, Cn - 1}) {
      const double A = M_PI / 2 * (I + 0.5) / Cn;
      for (int C = 0; C < 2; ++C)
        EXPECT_EQ(S[I * 2 + C], quantiseSampleFloat(X[I * 2 + C] * std::sin(A) +
                                                    X[(N + I) * 2 + C] * std::cos(A)))
            << "frame " << I;
    }
    for (const std::int64_t I : {Cn, N - 1})
      EXPECT_EQ(S[I * 2], quantiseSampleFloat(X[I * 2])) << "frame " << I;
    SF_INSTRUMENT Instrument{};
    SNDFILE* File = sf_open(Dir.File("loop.wav").c_str(), SFM_READ, &Info);
    ASSERT_EQ(sf_command(File, SFC_GET_INSTRUMENT, &Instrument, sizeof(Instrument)), SF_TRUE);
    sf_close(File);
    ASSERT_EQ(Instrument.loop_count, 1);
    EXPECT_EQ(Instrument.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(Instrument.loops[0].start, 0u);
    // libsndfile reads the chunk's inclusive end N - 1 as the end N.
    EXPECT_EQ(Instrument.loops[0].end, static_cast<unsigned>(N));
  }
}

// The file is held in memory up to a size and rendered twice beyond it;
// both give the same bytes.
TEST_F(DeliveryRender, LevelledRenderInMemoryEqualsTheTwoPassRender) {
  RenderSettings Settings;
  Settings.duration = 0.5;
  Settings.bits = SampleBits::Bits24;
  Settings.level = parseLevelTarget("lufs:-20");
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("held.flac"), Settings));
  Settings.memoryLimitBytes = 0;
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("twice.flac"), Settings));
  SF_INFO A{}, B{};
  EXPECT_EQ(FloatsOf(Dir.File("held.flac"), A), FloatsOf(Dir.File("twice.flac"), B));
}

// A file depends on the document and the settings alone: two renders of
// each delivery format that carries no random stream number are the same
// bytes (a float WAV would otherwise carry a time stamp).
TEST_F(DeliveryRender, TheSameRenderGivesTheSameBytes) {
  for (const SampleBits Bits : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32}) {
    for (const char* Ext : {".wav", ".flac"}) {
      if (Bits == SampleBits::Float32 && std::string(Ext) == ".flac")
        continue;
      SCOPED_TRACE(std::string(Ext) + " " + std::to_string(static_cast<int>(Bits)));
      RenderSettings Settings;
      Settings.duration = 0.3;
      Settings.sampleRate = 48000;
      Settings.bits = Bits;
      ASSERT_TRUE(renderAudioFile(Doc, Dir.File(std::string("one") + Ext), Settings));
      ASSERT_TRUE(renderAudioFile(Doc, Dir.File(std::string("two") + Ext), Settings));
      const std::string One = readWholeFile(Dir.File(std::string("one") + Ext));
      EXPECT_EQ(One, readWholeFile(Dir.File(std::string("two") + Ext)));
      EXPECT_EQ(One.find("PEAK"), std::string::npos); // its time stamp is in seconds
    }
  }
}

TEST_F(DeliveryRender, PeakLevelPutsTheLargestSampleAtTheTarget) {
  for (const double target : {-1.0, -12.5, 0.0}) {
    SCOPED_TRACE(target);
    RenderSettings Settings;
    Settings.duration = 0.4;
    Settings.bits = SampleBits::Float32;
    Settings.level = {LevelMode::Peak, target};
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("p.wav"), Settings));
    SF_INFO Info{};
    double peak = 0;
    for (const float S : FloatsOf(Dir.File("p.wav"), Info))
      peak = std::max(peak, std::abs(static_cast<double>(S)));
    EXPECT_NEAR(levelDecibels(peak), target, 0.05);
  }
}

// Loudness measured on the written file, by libebur128.
double FileLoudness(const std::string& Path, double* truePeak = nullptr) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  std::vector<double> S(static_cast<std::size_t>(Info.frames * 2));
  sf_readf_double(File, S.data(), Info.frames);
  sf_close(File);
  LoudnessMeter Meter(Info.samplerate);
  Meter.addFrames(S.data(), S.size() / 2, 32768.0);
  const Loudness L = Meter.result();
  if (truePeak)
    *truePeak = levelDecibels(L.truePeak);
  return L.integrated;
}

TEST_F(DeliveryRender, LoudnessTargetAndTheTruePeakGuard) {
  RenderSettings Settings;
  Settings.duration = 3.0;
  Settings.sampleRate = 48000;
  Settings.bits = SampleBits::Bits24;
  Settings.level = parseLevelTarget("lufs:-23");
  const auto Quiet = renderAudioFile(Doc, Dir.File("l.wav"), Settings);
  ASSERT_TRUE(Quiet);
  EXPECT_FALSE(Quiet->peakLimited);
  // The report is the meter's reading of the samples as written.
  EXPECT_EQ(Quiet->loudness->integrated, FileLoudness(Dir.File("l.wav")));
  EXPECT_NEAR(Quiet->loudness->integrated, -23.0, 0.05);

  // Noise at -2 LUFS would peak far above -1 dBTP: the gain gives way.
  Settings.level = parseLevelTarget("lufs:-2");
  const auto Loud = renderAudioFile(Doc, Dir.File("g.wav"), Settings);
  ASSERT_TRUE(Loud);
  EXPECT_TRUE(Loud->peakLimited);
  double truePeak = 0;
  const double Reached = FileLoudness(Dir.File("g.wav"), &truePeak);
  EXPECT_LE(truePeak, -1.0 + 0.05);
  EXPECT_GT(truePeak, -1.0 - 0.3);
  EXPECT_LT(Reached, -2.5);
  EXPECT_NEAR(Loud->loudness->integrated, Reached, 0.3);
  EXPECT_NEAR(levelDecibels(Loud->loudness->truePeak), -1.0, 1e-9);
}

TEST_F(DeliveryRender, RefusesWhatCannotBeMadeAndLeavesNoFile) {
  struct Case {
    const char* What;
    const char* Name;
    void (*Change)(RenderSettings&);
  };
  const Case Cases[] = {
      {"seed 0", "a.wav", [](RenderSettings& S) { S.seed = 0; }},
      {"seed at the generator's other fixed point", "a.wav",
       [](RenderSettings& S) { S.seed = 0x4C7FFFFF; }},
      {"seed that steps onto the fixed point", "a.wav",
       [](RenderSettings& S) { S.seed = 0xE57FFFFD; }},
      {"rate 0", "a.wav", [](RenderSettings& S) { S.sampleRate = 0; }},
      {"rate 1000000", "a.wav", [](RenderSettings& S) { S.sampleRate = 1000000; }},
      {"float FLAC", "a.flac", [](RenderSettings& S) { S.bits = SampleBits::Float32; }},
      {"loop longer than the render", "a.wav", [](RenderSettings& S) { S.loopFade = 1.5; }},
      {"quality 11", "a.ogg", [](RenderSettings& S) { S.quality = 11; }},
      {"peak above full scale", "a.wav",
       [](RenderSettings& S) {
         S.level = {LevelMode::Peak, 0.5};
       }},
      {"unknown type", "a.aiff", [](RenderSettings&) {}},
      {"Opus at 44100 Hz", "a.opus", [](RenderSettings&) {}},
      {"loudness below -70 LUFS", "a.wav",
       [](RenderSettings& S) {
         S.level = {LevelMode::Loudness, -70.5};
       }},
      {"peak below -100 dBFS", "a.wav",
       [](RenderSettings& S) {
         S.level = {LevelMode::Peak, -120};
       }},
      {"true-peak ceiling below -20 dBTP", "a.wav",
       [](RenderSettings& S) { S.truePeakCeiling = -20.5; }},
      {"true-peak ceiling above 0 dBTP", "a.wav",
       [](RenderSettings& S) { S.truePeakCeiling = 0.1; }},
      {"true-peak ceiling not a number", "a.wav",
       [](RenderSettings& S) { S.truePeakCeiling = std::nan(""); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    RenderSettings Settings;
    Settings.duration = 1.0;
    C.Change(Settings);
    EXPECT_THROW(renderAudioFile(Doc, Dir.File(C.Name), Settings), std::invalid_argument);
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

TEST_F(DeliveryRender, LevelOfSilenceIsRefused) {
  Doc.ampCurve().clear();
  AddPoints(Doc.ampCurve(), {{0, -7000}}); // a gain of exactly 0
  RenderSettings Settings;
  Settings.duration = 0.5;
  Settings.level = parseLevelTarget("peak:-1");
  EXPECT_THROW(renderAudioFile(Doc, Dir.File("s.wav"), Settings), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

TEST_F(DeliveryRender, VariationsStartFromTheirOwnStates) {
  RenderSettings Settings;
  Settings.duration = 0.2;
  Settings.seed = 12345;
  const auto Reports = renderVariations(Doc, Dir.File("v.wav"), Settings, 3, 2);
  ASSERT_TRUE(Reports);
  ASSERT_EQ(Reports->size(), 3u);
  for (int K = 1; K <= 3; ++K) {
    SCOPED_TRACE(K);
    const std::string Path = Dir.File("v-" + std::to_string(K) + ".wav");
    EXPECT_EQ((*Reports)[K - 1].path, Path);
    SF_INFO Info{};
    const std::vector<float> S = FloatsOf(Path, Info);
    const std::vector<double> V =
        Values(renderFrameCount(0.2), RenderSampleRate, variationNoiseState(12345, K));
    ASSERT_EQ(S.size(), V.size());
    for (std::size_t I = 0; I < V.size(); ++I)
      ASSERT_EQ(S[I], quantiseSample16(V[I]) / 32768.0f) << I;
  }
}

TEST_F(DeliveryRender, CancelledVariationsLeaveNothing) {
  std::atomic<bool> Cancel{false};
  RenderControl Control;
  Control.cancel = &Cancel;
  Control.onProgress = [&](std::int64_t Done, std::int64_t) {
    if (Done > 0)
      Cancel = true;
  };
  RenderSettings Settings;
  Settings.duration = 2.0;
  EXPECT_FALSE(renderVariations(Doc, Dir.File("v.wav"), Settings, 4, 2, Control));
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
}

TEST_F(DeliveryRender, FlacAndOggLoopsCarryLoopTags) {
  for (const char* Name : {"t.flac", "t.ogg"}) {
    SCOPED_TRACE(Name);
    RenderSettings Settings;
    Settings.duration = 0.5;
    Settings.loopFade = 0.05;
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File(Name), Settings));
    std::ifstream In(Dir.File(Name), std::ios::binary);
    const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    EXPECT_NE(Bytes.find("LOOPSTART=0"), std::string::npos);
    EXPECT_NE(Bytes.find("LOOPLENGTH=22050"), std::string::npos);
    // Still a valid file of N frames (an Ogg page with a wrong checksum
    // would be skipped).
    SF_INFO Info{};
    EXPECT_EQ(FloatsOf(Dir.File(Name), Info).size(), 2u * 22050);
  }
}

TEST_F(DeliveryRender, PeriodOfACyclicDocument) {
  EXPECT_EQ(documentPeriod(Doc), 0.4);
  AddPoints(Doc.filter(1).curve(1), {{0.5, 40}}); // spans 0.5 s
  EXPECT_EQ(documentPeriod(Doc), std::nullopt);
}

// The measure takes the design before any limit: this one peaks above the
// plain 16-bit render's limit, and the samples that render holds at it are
// counted.
TEST_F(DeliveryRender, MeasuresWithoutWriting) {
  RenderSettings Settings;
  Settings.duration = 1.0;
  ClipCount Limited;
  const std::optional<Loudness> L = measureRender(Doc, Settings, {}, &Limited);
  ASSERT_TRUE(L);
  EXPECT_TRUE(std::isfinite(L->integrated));
  EXPECT_GE(L->truePeak, L->samplePeak);
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  const std::vector<double> V =
      Values(RenderSampleRate, RenderSampleRate, NoiseStartState, ValueRange::Headroom);
  double peak = 0;
  for (const double X : V)
    peak = std::max(peak, std::abs(X));
  EXPECT_GT(peak, LimitedValue);
  EXPECT_DOUBLE_EQ(L->samplePeak, peak / 32768.0);
  ClipCount Stored;
  Stored.addLimited(Values(RenderSampleRate).data(), RenderSampleRate);
  EXPECT_GT(Stored.total(), 0);
  EXPECT_EQ(Limited.samples, Stored.samples);
}

// The samples as the file holds them, on the scale of v.
std::vector<double> StoredValues(const std::string& Path) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  if (!File)
    return {};
  std::vector<double> S(static_cast<std::size_t>(Info.frames * 2));
  sf_readf_double(File, S.data(), Info.frames);
  sf_close(File);
  for (double& X : S)
    X *= 32768.0;
  return S;
}

// Each render reports the samples that did not fit: the plain 16-bit
// render those its limit held (counted in the file), the wider formats
// those beyond full scale (saturated, or kept by float); the peak is the
// design's, without the limit.
TEST_F(DeliveryRender, EveryFormatReportsWhatDidNotFit) {
  struct Case {
    const char* Name;
    SampleBits Bits;
    double Louder; // dB on every amplitude node
    LevelTarget Level;
    enum { None, Held, Beyond } Clips;
    bool Kept;
  };
  const Case Cases[] = {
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
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    Doc.ampCurve().clear();
    AddPoints(Doc.ampCurve(), {{0, 3 + C.Louder}, {0.4, -6 + C.Louder}});
    if (std::string(C.Name) == "g.wav") // below the limit
      AddPoints(Doc.ampCurve(), {{0, -6}});
    RenderSettings Settings;
    Settings.duration = 0.4;
    Settings.bits = C.Bits;
    Settings.level = C.Level;
    const std::optional<RenderReport> Report = renderAudioFile(Doc, Dir.File(C.Name), Settings);
    ASSERT_TRUE(Report);
    if (C.Clips == Case::None) {
      EXPECT_FALSE(Report->clips);
      continue;
    }
    ASSERT_TRUE(Report->clips);
    const std::vector<double> Design =
        Values(renderFrameCount(0.4), RenderSampleRate, NoiseStartState, ValueRange::Headroom);
    ClipCount Want;
    Want.addPeak(Design.data(), Design.size());
    if (C.Clips == Case::Held) {
      std::vector<std::int16_t> Stored;
      for (const double X : StoredValues(Dir.File(C.Name)))
        Stored.push_back(static_cast<std::int16_t>(X));
      Want.addLimited(Stored.data(), Stored.size() / 2);
    } else {
      Want.addAboveFullScale(Design.data(), Design.size() / 2, 1.0);
    }
    EXPECT_GT(Want.total(), 0);
    EXPECT_EQ(Report->clips->samples, Want.samples);
    EXPECT_EQ(Report->clips->peak, Want.peak / 32768.0);
    EXPECT_EQ(Report->clips->kept, C.Kept);
    EXPECT_EQ(Report->clips->peak > 1.0, C.Clips == Case::Beyond);
  }
}

// A 16-bit loop keeps the limit as before: its values are the limited
// render's, cross-faded, then rounded; what the limit held in the frames
// that make the file (the cross-faded end included) is counted.
TEST_F(DeliveryRender, SixteenBitLoopKeepsTheLimit) {
  const std::int64_t N = 20000, Cn = 4410;
  std::vector<double> X = Values(N + Cn);
  ClipCount Held;
  Held.addLimited(X.data(), static_cast<std::size_t>(N + Cn));
  ASSERT_GT(Held.total(), 0);
  crossFadeLoop(X.data(), X.data() + N * 2, 0, Cn, Cn);
  for (const std::int64_t Memory : {DefaultRenderMemoryBytes, std::int64_t{0}}) {
    SCOPED_TRACE(Memory);
    RenderSettings Settings;
    Settings.duration = static_cast<double>(N) / RenderSampleRate;
    Settings.loopFade = 0.1;
    Settings.memoryLimitBytes = Memory;
    const auto Report = renderAudioFile(Doc, Dir.File("loop.wav"), Settings);
    ASSERT_TRUE(Report);
    const std::vector<double> S = StoredValues(Dir.File("loop.wav"));
    ASSERT_EQ(S.size(), static_cast<std::size_t>(2 * N));
    for (std::size_t I = 0; I < S.size(); ++I)
      ASSERT_EQ(S[I], quantiseSample16(X[I])) << I;
    ASSERT_TRUE(Report->clips);
    EXPECT_EQ(Report->clips->samples, Held.samples);
  }
}

// The level reported is the written file's: a peak of -95 dBFS rounds to
// one step at 16 bits, which the report and its note say; at 24 bits the
// target holds.
TEST_F(DeliveryRender, LevelsAreMeasuredOnTheSamplesWritten) {
  RenderSettings Settings;
  Settings.duration = 0.4;
  Settings.level = parseLevelTarget("peak:-95");
  const auto Coarse = renderAudioFile(Doc, Dir.File("c.wav"), Settings);
  ASSERT_TRUE(Coarse && Coarse->loudness);
  double Largest = 0;
  for (const double X : StoredValues(Dir.File("c.wav")))
    Largest = std::max(Largest, std::abs(X));
  EXPECT_EQ(Largest, 1.0);
  EXPECT_EQ(Coarse->loudness->samplePeak, 1.0 / 32768.0);
  // Rounding moves the true peak too: it is measured on the file.
  double FileTruePeak = 0;
  FileLoudness(Dir.File("c.wav"), &FileTruePeak);
  EXPECT_DOUBLE_EQ(levelDecibels(Coarse->loudness->truePeak), FileTruePeak);
  EXPECT_EQ(levelShortfallText(*Coarse, Settings.level),
            "the file's peak is -90.3 dBFS, not the -95.0 dBFS asked: its samples round to too "
            "few steps");

  Settings.bits = SampleBits::Bits24;
  const auto Fine = renderAudioFile(Doc, Dir.File("f.wav"), Settings);
  ASSERT_TRUE(Fine && Fine->loudness);
  EXPECT_NEAR(levelDecibels(Fine->loudness->samplePeak), -95.0, 0.05); // 148 steps of 24 bits
  EXPECT_EQ(levelShortfallText(*Fine, Settings.level), std::nullopt);

  Settings.bits = SampleBits::Bits16;
  Settings.level = parseLevelTarget("peak:-100");
  const auto Silent = renderAudioFile(Doc, Dir.File("s.wav"), Settings);
  ASSERT_TRUE(Silent && Silent->loudness);
  EXPECT_EQ(Silent->loudness->samplePeak, 0.0);
  EXPECT_EQ(levelShortfallText(*Silent, Settings.level),
            "the file is silent, not at the -100.0 dBFS asked: its samples round to too few "
            "steps");
}

TEST_F(DeliveryRender, TheTruePeakCeilingIsTheSettingsOne) {
  for (const double Ceiling : {-20.0, -4.0, 0.0}) {
    SCOPED_TRACE(Ceiling);
    RenderSettings Settings;
    Settings.duration = 3.0;
    Settings.bits = SampleBits::Bits24;
    Settings.level = parseLevelTarget("lufs:-1");
    Settings.truePeakCeiling = Ceiling;
    const auto Report = renderAudioFile(Doc, Dir.File("t.wav"), Settings);
    ASSERT_TRUE(Report && Report->loudness);
    EXPECT_TRUE(Report->peakLimited);
    EXPECT_NEAR(levelDecibels(Report->loudness->truePeak), Ceiling, 1e-9);
    double FileTruePeak = 0;
    FileLoudness(Dir.File("t.wav"), &FileTruePeak);
    EXPECT_NEAR(FileTruePeak, Ceiling, 0.05);
    EXPECT_EQ(levelShortfallText(*Report, Settings.level), std::nullopt);
  }
}

// What lets the written file's true peak be taken from the unrounded one:
// no sequence of samples, however it alternates, gets a true peak beyond
// TruePeakGainBound times its largest sample.
TEST(LoudnessMeter, TruePeakStaysWithinItsBoundOverTheLargestSample) {
  for (const int Rate : {8000, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(Rate);
    std::uint32_t state = 12345;
    std::vector<double> V(2 * 400000);
    for (double& X : V)
      X = (nextNoise(state) & 1) ? 100.0 : -100.0;
    LoudnessMeter Meter(Rate);
    Meter.addFrames(V.data(), V.size() / 2);
    const double Gain = Meter.result().truePeak * 32768.0 / 100.0;
    EXPECT_LE(Gain, TruePeakGainBound);
    EXPECT_GE(Gain, 1.0);
  }
}

} // namespace

} // namespace quellora
