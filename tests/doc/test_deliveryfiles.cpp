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
    m_doc.addFilter();
    m_doc.setFilterType(0, FilterType::LowPass);
    addPoints(m_doc.filter(0).curve(0), {{0, 700}, {0.5, 5000}});
    addPoints(m_doc.filter(0).curve(1), {{0, 50}});
    addPoints(m_doc.ampCurve(), {{0, 0}, {0.5, -8}});
    // Left and right differ, so that a mono file made of the wrong channel
    // or of both shows.
    m_doc.setSource({SourceColor::Pink, 0.8});
  }

  // The frames of the file, interleaved, as libsndfile reads them.
  static std::vector<float> samples(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
      return {};
    std::vector<float> s(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, s.data(), info.frames);
    sf_close(file);
    return s;
  }

  static std::optional<SF_BROADCAST_INFO> broadcastOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path;
    if (!file)
      return std::nullopt;
    SF_BROADCAST_INFO chunk{};
    const bool has = sf_command(file, SFC_GET_BROADCAST_INFO, &chunk, sizeof(chunk)) == SF_TRUE;
    sf_close(file);
    return has ? std::optional(chunk) : std::nullopt;
  }

  static std::string field(const char* text, std::size_t size) {
    return std::string(text, strnlen(text, size));
  }

  RenderSettings broadcast(const std::string& description = "Pink wind") const {
    RenderSettings settings;
    settings.duration = 0.5;
    settings.sampleRate = 48000;
    settings.bits = SampleBits::Bits24;
    settings.broadcast = BroadcastInfo{description, KnownTime};
    return settings;
  }

  Document m_doc;
  TempDir m_dir;
};

// A mono file is levelled as the mono file it is, not as the stereo render
// it comes from.
TEST_F(DeliveryFiles, MonoLoudnessIsMeasuredOnTheMonoFile) {
  RenderSettings settings;
  settings.duration = 3.0;
  settings.bits = SampleBits::Float32;
  settings.channels = 1;
  // Low enough that the true-peak ceiling leaves the target alone.
  settings.level = parseLevelTarget("lufs:-26");
  const std::optional<RenderReport> report = renderAudioFile(m_doc, m_dir.file("m.wav"), settings);
  ASSERT_TRUE(report);
  ASSERT_FALSE(report->peakLimited);
  SF_INFO info{};
  std::vector<float> s = samples(m_dir.file("m.wav"), info);
  ASSERT_EQ(info.channels, 1);
  LoudnessMeter meter(info.samplerate, 1);
  // The meter takes stereo frames and measures their left samples.
  std::vector<double> frames(2 * s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    frames[2 * i] = s[i];
  meter.addFrames(frames.data(), s.size(), 32768.0);
  EXPECT_NEAR(meter.result().integrated, -26.0, 0.05);
  // Measured on the stored samples: the meter's 0.01 LU histogram may put
  // them a little beside the target the gain was set for.
  EXPECT_NEAR(report->loudness->integrated, -26.0, 0.05);
}

// One channel is the left sample of each frame: the right one is ignored,
// and the same sound in both channels measures 10 log10(2) dB louder.
TEST(LoudnessMeter, OneChannelMeasuresTheLeftSamples) {
  std::vector<double> left(44100 * 2 * 2), both(left.size());
  std::uint32_t state = 1;
  for (std::size_t i = 0; i < left.size(); i += 2) {
    state = state * 1664525u + 1013904223u;
    const double v = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 8000.0;
    left[i] = v;
    left[i + 1] = -3 * v; // never measured
    both[i] = both[i + 1] = v;
  }
  LoudnessMeter mono(44100, 1), stereo(44100, 2);
  mono.addFrames(left.data(), left.size() / 2);
  stereo.addFrames(both.data(), both.size() / 2);
  EXPECT_NEAR(stereo.result().maxMomentary - mono.result().maxMomentary, 10 * std::log10(2.0),
              1e-9);
  // The gating's histogram holds the blocks' loudness in steps of 0.01 dB.
  EXPECT_NEAR(stereo.result().integrated - mono.result().integrated, 10 * std::log10(2.0), 0.02);
  EXPECT_EQ(mono.result().samplePeak, stereo.result().samplePeak);
  EXPECT_THROW(LoudnessMeter(44100, 3), std::runtime_error);
}

// The loudest windows equal libebur128's own momentary and short-term
// loudness asked for after every 100 ms, whatever the block sizes handed
// over; a sound shorter than a window has none.
TEST(LoudnessMeter, LoudestWindowsAreLibebur128sOwn) {
  constexpr unsigned rate = 8000;
  std::vector<double> v(rate * 5 * 2);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < v.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    // A swell, so that the loudest window is one in the middle.
    const double envelope = std::sin(3.14159 * static_cast<double>(i) / v.size());
    v[i] = (static_cast<double>(state >> 8) / (1 << 24) - 0.5) * 20000.0 * envelope;
  }
  ebur128_state* reference = ebur128_init(2, rate, EBUR128_MODE_S);
  ASSERT_NE(reference, nullptr);
  double momentary = -HUGE_VAL, shortTerm = -HUGE_VAL;
  std::vector<double> scaled(rate / 10 * 2);
  for (std::size_t block = 0; block < v.size() / scaled.size(); ++block) {
    for (std::size_t i = 0; i < scaled.size(); ++i)
      scaled[i] = v[block * scaled.size() + i] / 32768.0;
    ebur128_add_frames_double(reference, scaled.data(), scaled.size() / 2);
    double l = 0;
    if (block + 1 >= 4 && ebur128_loudness_momentary(reference, &l) == EBUR128_SUCCESS)
      momentary = std::max(momentary, l);
    if (block + 1 >= 30 && ebur128_loudness_shortterm(reference, &l) == EBUR128_SUCCESS)
      shortTerm = std::max(shortTerm, l);
  }
  ebur128_destroy(&reference);
  for (const std::size_t step : {std::size_t{1}, std::size_t{333}, std::size_t{4096}}) {
    SCOPED_TRACE(step);
    LoudnessMeter meter(rate);
    for (std::size_t done = 0; done < v.size() / 2; done += step)
      meter.addFrames(v.data() + 2 * done, std::min(step, v.size() / 2 - done));
    const Loudness l = meter.result();
    EXPECT_NEAR(l.maxMomentary, momentary, 1e-9);
    EXPECT_NEAR(l.maxShortTerm, shortTerm, 1e-9);
    EXPECT_GT(l.maxMomentary, l.maxShortTerm);
    EXPECT_GT(l.maxShortTerm, l.integrated);
  }
  LoudnessMeter shortName(rate);
  shortName.addFrames(v.data(), rate * 2); // 2 s: a momentary window, no short-term one
  EXPECT_TRUE(std::isfinite(shortName.result().maxMomentary));
  EXPECT_EQ(shortName.result().maxShortTerm, -HUGE_VAL);
  LoudnessMeter shorter(rate);
  shorter.addFrames(v.data(), rate / 10 * 3);
  EXPECT_EQ(shorter.result().maxMomentary, -HUGE_VAL);
}

// The WAV stream in mono holds the bytes of the mono file, at every depth
// (at 16 bits header and all).
TEST_F(DeliveryFiles, MonoStreamHoldsTheMonoFilesSamples) {
  for (const SampleBits bits : {SampleBits::Bits16, SampleBits::Bits24, SampleBits::Float32}) {
    SCOPED_TRACE(static_cast<int>(bits));
    RenderSettings settings;
    settings.duration = 0.3;
    settings.bits = bits;
    settings.channels = 1;
    std::ostringstream stream;
    ASSERT_TRUE(renderWavStream(m_doc, stream, settings));
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("m.wav"), settings));
    const std::string bytes = stream.str(), file = readWholeFile(m_dir.file("m.wav"));
    const std::size_t data = static_cast<std::size_t>(renderFrameCount(0.3)) * sampleBytes(bits);
    ASSERT_EQ(bytes.size(), 44 + data);
    EXPECT_EQ(bytes[22], 1); // channels
    EXPECT_EQ(bytes.substr(bytes.size() - data), file.substr(file.size() - data));
    if (bits == SampleBits::Bits16) {
      EXPECT_TRUE(bytes == file);
    }
  }
  RenderSettings broadcast = this->broadcast();
  std::ostringstream stream;
  EXPECT_THROW(renderWavStream(m_doc, stream, broadcast), std::invalid_argument);
  EXPECT_EQ(stream.str(), "");
}

TEST_F(DeliveryFiles, BroadcastChunkOfAPlainRenderMarksTheLoudnessNotMeasured) {
  struct Case {
    const char* name;
    SampleBits bits;
    int channels;
    double start;
    const char* history; // the line before libsndfile's own
  };
  const Case cases[] = {
      {"24-bit stereo at 1.5 s", SampleBits::Bits24, 2, 1.5, "A=PCM,F=48000,W=24,M=stereo"},
      {"16-bit mono", SampleBits::Bits16, 1, 0.0, "A=PCM,F=48000,W=16,M=mono"},
      {"float", SampleBits::Float32, 2, 0.0, "A=PCM,F=48000,W=32,M=stereo"},
      // Past 2^32 samples: the high word counts too.
      {"a day in", SampleBits::Bits16, 2, 100000.0, "A=PCM,F=48000,W=16,M=stereo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderSettings settings = broadcast();
    settings.duration = 0.1;
    settings.bits = c.bits;
    settings.channels = c.channels;
    settings.start = c.start;
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("b.wav"), settings));
    const std::optional<SF_BROADCAST_INFO> b = broadcastOf(m_dir.file("b.wav"));
    ASSERT_TRUE(b);
    EXPECT_EQ(field(b->description, 256), "Pink wind");
    EXPECT_EQ(field(b->originator, 32), "Quellora");
    EXPECT_EQ(field(b->originator_reference, 32), "seed 0x159A55E5");
    EXPECT_EQ(field(b->origination_date, 10), "2023-11-14");
    EXPECT_EQ(field(b->origination_time, 8), "22:13:20");
    const std::uint64_t reference =
        (static_cast<std::uint64_t>(b->time_reference_high) << 32) | b->time_reference_low;
    EXPECT_EQ(reference, static_cast<std::uint64_t>(c.start * 48000));
    EXPECT_EQ(b->version, 2);
    for (const int loudness : {b->loudness_value, b->loudness_range, b->max_true_peak_level,
                               b->max_momentary_loudness, b->max_shortterm_loudness})
      EXPECT_EQ(loudness, 0x7FFF);
    const std::string history(b->coding_history, b->coding_history_size);
    EXPECT_EQ(history.rfind(std::string(c.history) + ",T=Quellora " QUELLORA_VERSION "\r\n", 0), 0u)
        << history;
    // The sound is the one without the chunk.
    settings.broadcast.reset();
    ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("plain.wav"), settings));
    SF_INFO a{}, p{};
    EXPECT_EQ(samples(m_dir.file("b.wav"), a), samples(m_dir.file("plain.wav"), p));
    EXPECT_FALSE(broadcastOf(m_dir.file("plain.wav")));
  }
}

// With a level the loudness the render reached fills the version 2 fields,
// in hundredths; the sampler loop goes in beside the chunk.
TEST_F(DeliveryFiles, BroadcastChunkCarriesTheLoudnessReached) {
  for (const char* level : {"lufs:-30", "peak:-1"}) {
    SCOPED_TRACE(level);
    RenderSettings settings = broadcast();
    settings.duration = 4.0;
    settings.level = parseLevelTarget(level);
    settings.loopFade = 0.1;
    const std::optional<RenderReport> report =
        renderAudioFile(m_doc, m_dir.file("l.wav"), settings);
    ASSERT_TRUE(report && report->loudness);
    const Loudness& l = *report->loudness;
    const std::optional<SF_BROADCAST_INFO> b = broadcastOf(m_dir.file("l.wav"));
    ASSERT_TRUE(b);
    // The chunk goes before the samples, so it carries the measures of the
    // levelled render; the report's are those of the stored samples, which
    // the meter's 0.01 LU histogram may put a hundredth away.
    EXPECT_NEAR(b->loudness_value, std::lround(l.integrated * 100), 1);
    EXPECT_NEAR(b->loudness_range, std::lround(l.range * 100), 1);
    EXPECT_NEAR(b->max_true_peak_level, std::lround(levelDecibels(l.truePeak) * 100), 1);
    EXPECT_NEAR(b->max_momentary_loudness, std::lround(l.maxMomentary * 100), 1);
    EXPECT_NEAR(b->max_shortterm_loudness, std::lround(l.maxShortTerm * 100), 1);
    EXPECT_GT(b->max_momentary_loudness, b->loudness_value);
    EXPECT_GT(b->max_true_peak_level, b->max_shortterm_loudness);
    if (std::string(level) == "lufs:-30") {
      EXPECT_FALSE(report->peakLimited);
      EXPECT_EQ(b->loudness_value, -3000);
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(m_dir.file("l.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    SF_INSTRUMENT instrument{};
    EXPECT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof(instrument)), SF_TRUE);
    sf_close(file);
    EXPECT_EQ(instrument.loop_count, 1);
  }
}

// A description fills its 256 bytes, unterminated; one byte more is
// refused, and so is everything else the chunk cannot say.
TEST_F(DeliveryFiles, BroadcastChunkRefusesWhatItCannotHold) {
  const std::string full(256, 'd');
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("full.wav"), broadcast(full)));
  EXPECT_EQ(field(broadcastOf(m_dir.file("full.wav"))->description, 256), full);
  std::filesystem::remove(m_dir.file("full.wav"));

  struct Case {
    const char* what;
    const char* name;
    void (*change)(RenderSettings&);
  };
  const Case cases[] = {
      {"257 bytes", "a.wav", [](RenderSettings& s) { s.broadcast->description.resize(257, 'd'); }},
      {"FLAC", "a.flac", [](RenderSettings&) {}},
      {"Ogg", "a.ogg", [](RenderSettings&) {}},
      {"before 0 s", "a.wav", [](RenderSettings& s) { s.start = -0.5; }},
      {"before 1970", "a.wav", [](RenderSettings& s) { s.broadcast->originationTime = -1; }},
      {"after 9999", "a.wav",
       [](RenderSettings& s) { s.broadcast->originationTime = MaxOriginationTime + 1; }},
      {"three channels", "a.wav", [](RenderSettings& s) { s.channels = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSettings settings = broadcast();
    c.change(settings);
    EXPECT_THROW(renderAudioFile(m_doc, m_dir.file(c.name), settings), std::invalid_argument);
  }
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
  RenderSettings latest = broadcast();
  latest.broadcast->originationTime = MaxOriginationTime;
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("late.wav"), latest));
  const std::optional<SF_BROADCAST_INFO> b = broadcastOf(m_dir.file("late.wav"));
  EXPECT_EQ(field(b->origination_date, 10), "9999-12-31");
  EXPECT_EQ(field(b->origination_time, 8), "23:59:59");
}

// The same settings at the same origination time give the same bytes; only
// the time stamp changes with the time.
TEST_F(DeliveryFiles, BroadcastRendersAreReproducible) {
  RenderSettings settings = broadcast();
  settings.level = parseLevelTarget("lufs:-18");
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("one.wav"), settings));
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("two.wav"), settings));
  const std::string one = readWholeFile(m_dir.file("one.wav"));
  EXPECT_TRUE(one == readWholeFile(m_dir.file("two.wav")));
  settings.broadcast->originationTime += 3600;
  ASSERT_TRUE(renderAudioFile(m_doc, m_dir.file("later.wav"), settings));
  const std::string later = readWholeFile(m_dir.file("later.wav"));
  ASSERT_EQ(later.size(), one.size());
  std::vector<std::size_t> differ;
  for (std::size_t i = 0; i < one.size(); ++i)
    if (one[i] != later[i])
      differ.push_back(i);
  ASSERT_FALSE(differ.empty());
  EXPECT_LT(differ.back() - differ.front(), 8u) << "only the hours differ";
}

} // namespace

} // namespace quellora
