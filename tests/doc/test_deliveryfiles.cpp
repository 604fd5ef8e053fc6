// Delivery files: mono renders and their level, the WAV stream in mono, the
// loudest momentary and short-term windows, and the Broadcast WAV chunk read
// back field by field.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ebur128.h>
#include <filesystem>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

#include "Version.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/Loudness.h"
#include "doc/RenderFile.h"
#include "doc/WavStream.h"
#include "doc/doc_test_support.h"
#include "synth/NoiseSource.h"

namespace quellora {

namespace {

// 2023-11-14 22:13:20 UTC.
constexpr std::int64_t KnownTime = 1700000000;

class DeliveryFiles : public ::testing::Test {
protected:
  void SetUp() override {
    Doc.addFilter();
    Doc.setFilterType(0, FilterType::LowPass);
    AddPoints(Doc.filter(0).curve(0), {{0, 700}, {0.5, 5000}});
    AddPoints(Doc.filter(0).curve(1), {{0, 50}});
    AddPoints(Doc.ampCurve(), {{0, 0}, {0.5, -8}});
    // Left and right differ, so that a mono file made of the wrong channel
    // or of both shows.
    Doc.setSource({SourceColor::Pink, 0.8});
  }

  // The frames of the file, interleaved, as libsndfile reads them.
  static std::vector<float> Samples(const std::string& Path, SF_INFO& Info) {
    SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
    EXPECT_NE(File, nullptr) << Path;
    if (!File)
      return {};
    std::vector<float> S(static_cast<std::size_t>(Info.frames * Info.channels));
    sf_readf_float(File, S.data(), Info.frames);
    sf_close(File);
    return S;
  }

  static std::optional<SF_BROADCAST_INFO> BroadcastOf(const std::string& Path) {
    SF_INFO Info{};
    SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
    EXPECT_NE(File, nullptr) << Path;
    if (!File)
      return std::nullopt;
    SF_BROADCAST_INFO Chunk{};
    const bool Has = sf_command(File, SFC_GET_BROADCAST_INFO, &Chunk, sizeof(Chunk)) == SF_TRUE;
    sf_close(File);
    return Has ? std::optional(Chunk) : std::nullopt;
  }

  static std::string field(const char* Text, std::size_t Size) {
    return std::string(Text, strnlen(Text, Size));
  }

  RenderSettings Broadcast(const std::string& Description = "Pink wind") const {
    RenderSettings Settings;
    Settings.duration = 0.5;
    Settings.sampleRate = 48000;
    Settings.bits = SampleBits::Bits24;
    Settings.broadcast = BroadcastInfo{Description, KnownTime};
    return Settings;
  }

  Document Doc;
  TTempDir Dir;
};

// A mono file is levelled as the mono file it is, not as the stereo render
// it comes from.
TEST_F(DeliveryFiles, MonoLoudnessIsMeasuredOnTheMonoFile) {
  RenderSettings Settings;
  Settings.duration = 3.0;
  Settings.bits = SampleBits::Float32;
  Settings.channels = 1;
  // Low enough that the true-peak ceiling leaves the target alone.
  Settings.level = parseLevelTarget("lufs:-26");
  const std::optional<RenderReport> Report = renderAudioFile(Doc, Dir.File("m.wav"), Settings);
  ASSERT_TRUE(Report);
  ASSERT_FALSE(Report->peakLimited);
  SF_INFO Info{};
  std::vector<float> S = Samples(Dir.File("m.wav"), Info);
  ASSERT_EQ(Info.channels, 1);
  LoudnessMeter Meter(Info.samplerate, 1);
  // The meter takes stereo frames and measures their left samples.
  std::vector<double> Frames(2 * S.size());
  for (std::size_t I = 0; I < S.size(); ++I)
    Frames[2 * I] = S[I];
  Meter.addFrames(Frames.data(), S.size(), 32768.0);
  EXPECT_NEAR(Meter.result().integrated, -26.0, 0.05);
  // Measured on the stored samples: the meter's 0.01 LU histogram may put
  // them a little beside the target the gain was set for.
  EXPECT_NEAR(Report->loudness->integrated, -26.0, 0.05);
}

// One channel is the left sample of each frame: the right one is ignored,
// and the same sound in both channels measures 10 log10(2) dB louder.
TEST(LoudnessMeter, OneChannelMeasuresTheLeftSamples) {
  std::vector<double> Left(44100 * 2 * 2), Both(Left.size());
  std::uint32_t state = 1;
  for (std::size_t I = 0; I < Left.size(); I += 2) {
    state = state * 1664525u + 1013904223u;
    const double V = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 8000.0;
    Left[I] = V;
    Left[I + 1] = -3 * V; // never measured
    Both[I] = Both[I + 1] = V;
  }
  LoudnessMeter Mono(44100, 1), Stereo(44100, 2);
  Mono.addFrames(Left.data(), Left.size() / 2);
  Stereo.addFrames(Both.data(), Both.size() / 2);
  EXPECT_NEAR(Stereo.result().maxMomentary - Mono.result().maxMomentary, 10 * std::log10(2.0),
              1e-9);
  // The gating's histogram holds the blocks' loudness in steps of 0.01 dB.
  EXPECT_NEAR(Stereo.result().integrated - Mono.result().integrated, 10 * std::log10(2.0), 0.02);
  EXPECT_EQ(Mono.result().samplePeak, Stereo.result().samplePeak);
  EXPECT_THROW(LoudnessMeter(44100, 3), std::runtime_error);
}

// The loudest windows equal libebur128's own momentary and short-term
// loudness asked for after every 100 ms, whatever the block sizes handed
// over; a sound shorter than a window has none.
TEST(LoudnessMeter, LoudestWindowsAreLibebur128sOwn) {
  constexpr unsigned Rate = 8000;
  std::vector<double> V(Rate * 5 * 2);
  std::uint32_t state = 7;
  for (std::size_t I = 0; I < V.size(); ++I) {
    state = state * 1664525u + 1013904223u;
    // A swell, so that the loudest window is one in the middle.
    const double Envelope = std::sin(3.14159 * static_cast<double>(I) / V.size());
    V[I] = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 20000.0 * Envelope;
  }
  ebur128_state* Reference = ebur128_init(2, Rate, EBUR128_MODE_S);
  ASSERT_NE(Reference, nullptr);
  double Momentary = -HUGE_VAL, ShortTerm = -HUGE_VAL;
  std::vector<double> Scaled(Rate / 10 * 2);
  for (std::size_t block = 0; block < V.size() / Scaled.size(); ++block) {
    for (std::size_t I = 0; I < Scaled.size(); ++I)
      Scaled[I] = V[block * Scaled.size() + I] / 32768.0;
    ebur128_add_frames_double(Reference, Scaled.data(), Scaled.size() / 2);
    double L = 0;
    if (block + 1 >= 4 && ebur128_loudness_momentary(Reference, &L) == EBUR128_SUCCESS)
      Momentary = std::max(Momentary, L);
    if (block + 1 >= 30 && ebur128_loudness_shortterm(Reference, &L) == EBUR128_SUCCESS)
      ShortTerm = std::max(ShortTerm, L);
  }
  ebur128_destroy(&Reference);
  for (const std::size_t Step : {std::size_t{1}, std::size_t{333}, std::size_t{4096}}) {
    SCOPED_TRACE(Step);
    LoudnessMeter Meter(Rate);
    for (std::size_t Done = 0; Done < V.size() / 2; Done += Step)
      Meter.addFrames(V.data() + 2 * Done, std::min(Step, V.size() / 2 - Done));
    const Loudness L = Meter.result();
    EXPECT_NEAR(L.maxMomentary, Momentary, 1e-9);
    EXPECT_NEAR(L.maxShortTerm, ShortTerm, 1e-9);
    EXPECT_GT(L.maxMomentary, L.maxShortTerm);
    EXPECT_GT(L.maxShortTerm, L.integrated);
  }
  LoudnessMeter Short(Rate);
  Short.addFrames(V.data(), Rate * 2); // 2 s: a momentary window, no short-term one
  EXPECT_TRUE(std::isfinite(Short.result().maxMomentary));
  EXPECT_EQ(Short.result().maxShortTerm, -HUGE_VAL);
  LoudnessMeter Shorter(Rate);
  Shorter.addFrames(V.data(), Rate / 10 * 3);
  EXPECT_EQ(Shorter.result().maxMomentary, -HUGE_VAL);
}

// The WAV stream in mono holds the bytes of the mono file, at every depth
// (at 16 bits header and all).
TEST_F(DeliveryFiles, MonoStreamHoldsTheMonoFilesSamples) {
  for (const SampleBits Bits : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32}) {
    SCOPED_TRACE(static_cast<int>(Bits));
    RenderSettings Settings;
    Settings.duration = 0.3;
    Settings.bits = Bits;
    Settings.channels = 1;
    std::ostringstream Stream;
    ASSERT_TRUE(renderWavStream(Doc, Stream, Settings));
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("m.wav"), Settings));
    const std::string Bytes = Stream.str(), File = readWholeFile(Dir.File("m.wav"));
    const std::size_t Data = static_cast<std::size_t>(renderFrameCount(0.3)) * sampleBytes(Bits);
    ASSERT_EQ(Bytes.size(), 44 + Data);
    EXPECT_EQ(Bytes[22], 1); // channels
    EXPECT_EQ(Bytes.substr(Bytes.size() - Data), File.substr(File.size() - Data));
    if (Bits == SampleBits::Bits16) {
      EXPECT_TRUE(Bytes == File);
    }
  }
  RenderSettings Broadcast = this->Broadcast();
  std::ostringstream Stream;
  EXPECT_THROW(renderWavStream(Doc, Stream, Broadcast), std::invalid_argument);
  EXPECT_EQ(Stream.str(), "");
}

TEST_F(DeliveryFiles, BroadcastChunkOfAPlainRenderMarksTheLoudnessNotMeasured) {
  struct Case {
    const char* Name;
    SampleBits Bits;
    int Channels;
    double Start;
    const char* History; // the line before libsndfile's own
  };
  const Case Cases[] = {
      {"24-bit stereo at 1.5 s", SampleBits::Bits24, 2, 1.5, "A=PCM,F=48000,W=24,M=stereo"},
      {"16-bit mono", SampleBits::Bits16, 1, 0.0, "A=PCM,F=48000,W=16,M=mono"},
      {"float", SampleBits::Float32, 2, 0.0, "A=PCM,F=48000,W=32,M=stereo"},
      // Past 2^32 samples: the high word counts too.
      {"a day in", SampleBits::Bits16, 2, 100000.0, "A=PCM,F=48000,W=16,M=stereo"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    RenderSettings Settings = Broadcast();
    Settings.duration = 0.1;
    Settings.bits = C.Bits;
    Settings.channels = C.Channels;
    Settings.start = C.Start;
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("b.wav"), Settings));
    const std::optional<SF_BROADCAST_INFO> B = BroadcastOf(Dir.File("b.wav"));
    ASSERT_TRUE(B);
    EXPECT_EQ(field(B->description, 256), "Pink wind");
    EXPECT_EQ(field(B->originator, 32), "Quellora");
    EXPECT_EQ(field(B->originator_reference, 32), "seed 0x159A55E5");
    EXPECT_EQ(field(B->origination_date, 10), "2023-11-14");
    EXPECT_EQ(field(B->origination_time, 8), "22:13:20");
    const std::uint64_t Reference =
        (static_cast<std::uint64_t>(B->time_reference_high) << 32) | B->time_reference_low;
    EXPECT_EQ(Reference, static_cast<std::uint64_t>(C.Start * 48000));
    EXPECT_EQ(B->version, 2);
    for (const int loudness : {B->loudness_value, B->loudness_range, B->max_true_peak_level,
                               B->max_momentary_loudness, B->max_shortterm_loudness})
      EXPECT_EQ(loudness, 0x7FFF);
    const std::string History(B->coding_history, B->coding_history_size);
    EXPECT_EQ(History.rfind(std::string(C.History) + ",T=Quellora " QUELLORA_VERSION "\r\n", 0), 0u)
        << History;
    // The sound is the one without the chunk.
    Settings.broadcast.reset();
    ASSERT_TRUE(renderAudioFile(Doc, Dir.File("plain.wav"), Settings));
    SF_INFO A{}, P{};
    EXPECT_EQ(Samples(Dir.File("b.wav"), A), Samples(Dir.File("plain.wav"), P));
    EXPECT_FALSE(BroadcastOf(Dir.File("plain.wav")));
  }
}

// With a level the loudness the render reached fills the version 2 fields,
// in hundredths; the sampler loop goes in beside the chunk.
TEST_F(DeliveryFiles, BroadcastChunkCarriesTheLoudnessReached) {
  for (const char* Level : {"lufs:-30", "peak:-1"}) {
    SCOPED_TRACE(Level);
    RenderSettings Settings = Broadcast();
    Settings.duration = 4.0;
    Settings.level = parseLevelTarget(Level);
    Settings.loopFade = 0.1;
    const std::optional<RenderReport> Report = renderAudioFile(Doc, Dir.File("l.wav"), Settings);
    ASSERT_TRUE(Report && Report->loudness);
    const Loudness& L = *Report->loudness;
    const std::optional<SF_BROADCAST_INFO> B = BroadcastOf(Dir.File("l.wav"));
    ASSERT_TRUE(B);
    // The chunk goes before the samples, so it carries the measures of the
    // levelled render; the report's are those of the stored samples, which
    // the meter's 0.01 LU histogram may put a hundredth away.
    EXPECT_NEAR(B->loudness_value, std::lround(L.integrated * 100), 1);
    EXPECT_NEAR(B->loudness_range, std::lround(L.range * 100), 1);
    EXPECT_NEAR(B->max_true_peak_level, std::lround(levelDecibels(L.truePeak) * 100), 1);
    EXPECT_NEAR(B->max_momentary_loudness, std::lround(L.maxMomentary * 100), 1);
    EXPECT_NEAR(B->max_shortterm_loudness, std::lround(L.maxShortTerm * 100), 1);
    EXPECT_GT(B->max_momentary_loudness, B->loudness_value);
    EXPECT_GT(B->max_true_peak_level, B->max_shortterm_loudness);
    if (std::string(Level) == "lufs:-30") {
      EXPECT_FALSE(Report->peakLimited);
      EXPECT_EQ(B->loudness_value, -3000);
    }
    SF_INFO Info{};
    SNDFILE* File = sf_open(Dir.File("l.wav").c_str(), SFM_READ, &Info);
    ASSERT_NE(File, nullptr);
    SF_INSTRUMENT Instrument{};
    EXPECT_EQ(sf_command(File, SFC_GET_INSTRUMENT, &Instrument, sizeof(Instrument)), SF_TRUE);
    sf_close(File);
    EXPECT_EQ(Instrument.loop_count, 1);
  }
}

// A description fills its 256 bytes, unterminated; one byte more is
// refused, and so is everything else the chunk cannot say.
TEST_F(DeliveryFiles, BroadcastChunkRefusesWhatItCannotHold) {
  const std::string Full(256, 'd');
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("full.wav"), Broadcast(Full)));
  EXPECT_EQ(field(BroadcastOf(Dir.File("full.wav"))->description, 256), Full);
  std::filesystem::remove(Dir.File("full.wav"));

  struct Case {
    const char* What;
    const char* Name;
    void (*Change)(RenderSettings&);
  };
  const Case Cases[] = {
      {"257 bytes", "a.wav", [](RenderSettings& S) { S.broadcast->description.resize(257, 'd'); }},
      {"FLAC", "a.flac", [](RenderSettings&) {}},
      {"Ogg", "a.ogg", [](RenderSettings&) {}},
      {"before 0 s", "a.wav", [](RenderSettings& S) { S.start = -0.5; }},
      {"before 1970", "a.wav", [](RenderSettings& S) { S.broadcast->originationTime = -1; }},
      {"after 9999", "a.wav",
       [](RenderSettings& S) { S.broadcast->originationTime = MaxOriginationTime + 1; }},
      {"three channels", "a.wav", [](RenderSettings& S) { S.channels = 3; }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    RenderSettings Settings = Broadcast();
    C.Change(Settings);
    EXPECT_THROW(renderAudioFile(Doc, Dir.File(C.Name), Settings), std::invalid_argument);
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path()));
  RenderSettings Latest = Broadcast();
  Latest.broadcast->originationTime = MaxOriginationTime;
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("late.wav"), Latest));
  const std::optional<SF_BROADCAST_INFO> B = BroadcastOf(Dir.File("late.wav"));
  EXPECT_EQ(field(B->origination_date, 10), "9999-12-31");
  EXPECT_EQ(field(B->origination_time, 8), "23:59:59");
}

// The same settings at the same origination time give the same bytes; only
// the time stamp changes with the time.
TEST_F(DeliveryFiles, BroadcastRendersAreReproducible) {
  RenderSettings Settings = Broadcast();
  Settings.level = parseLevelTarget("lufs:-18");
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("one.wav"), Settings));
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("two.wav"), Settings));
  const std::string One = readWholeFile(Dir.File("one.wav"));
  EXPECT_TRUE(One == readWholeFile(Dir.File("two.wav")));
  Settings.broadcast->originationTime += 3600;
  ASSERT_TRUE(renderAudioFile(Doc, Dir.File("later.wav"), Settings));
  const std::string Later = readWholeFile(Dir.File("later.wav"));
  ASSERT_EQ(Later.size(), One.size());
  std::vector<std::size_t> Differ;
  for (std::size_t I = 0; I < One.size(); ++I)
    if (One[I] != Later[I])
      Differ.push_back(I);
  ASSERT_FALSE(Differ.empty());
  EXPECT_LT(Differ.back() - Differ.front(), 8u) << "only the hours differ";
}

} // namespace

} // namespace quellora
