// Every render of a document owns its noise generator and starts it at the
// start value, so renders neither disturb each other nor a playback.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sndfile.h>
#include <string>
#include <vector>

#include "cpu_confinement.h"
#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/Noise.h"

namespace quellora {

namespace {

using Buffer = std::vector<std::int16_t>;

class RenderNoiseState : public ::testing::Test {
protected:
  void SetUp() override {
    m_doc.addFilter();
    m_doc.setFilterType(0, FilterType::LowPass);
    addPoints(m_doc.filter(0).curve(0), {{0, 500}, {2, 5000}});
    addPoints(m_doc.filter(0).curve(1), {{0, 50}});
  }

  static Buffer next(DocumentRenderer& renderer) {
    Buffer buffer(RenderBufferFrames * 2);
    renderer.nextBuffer(buffer.data());
    return buffer;
  }

  Document m_doc;
};

TEST_F(RenderNoiseState, EveryRendererStartsAtTheStartValue) {
  DocumentRenderer first(m_doc, 0.0);
  const Buffer buffer = next(first);
  // The same chains rendered by hand from the generator's start value.
  RenderChains chains = RenderChains::make(m_doc.filters(), m_doc.ampFilter());
  EXPECT_EQ(chains.noise, 0x159A55E5u);
  seekChains(chains, 0.0);
  Buffer expected(RenderBufferFrames * 2);
  renderNoise(chains, expected.data(), RenderRequest::fresh(), static_cast<int>(expected.size()));
  EXPECT_EQ(buffer, expected);
}

// A second renderer made and run in the middle of a first one changes
// nothing in what the first one renders next.
TEST_F(RenderNoiseState, RenderersDoNotShareTheGenerator) {
  Document other;
  other.addFilter();
  other.setFilterType(0, FilterType::HighPass);
  addPoints(other.filter(0).curve(0), {{0, 2000}});

  DocumentRenderer alone(m_doc, 0.0);
  next(alone);
  const Buffer second = next(alone);

  DocumentRenderer interrupted(m_doc, 0.0);
  next(interrupted);
  {
    DocumentRenderer between(other, 0.0);
    next(between);
  }
  EXPECT_EQ(next(interrupted), second);
}

} // namespace

// Renders pinned by a hash of their bytes, so that work on the render loop
// is proven not to move one output byte: every document among the test
// fixtures and the examples, and built documents with many filters, from
// odd start times, as WAV and FLAC.
namespace {

// 64-bit FNV-1a.
std::uint64_t hashBytes(const void* data, std::size_t size,
                        std::uint64_t hash = 14695981039346656037ull) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

std::uint64_t hashOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return hashBytes(bytes.data(), bytes.size());
}

std::vector<std::int16_t> samplesOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return {};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// The decoded samples, so that the pin does not depend on the encoder's
// version string.
std::uint64_t hashOfSamples(const std::string& path) {
  const std::vector<std::int16_t> samples = samplesOf(path);
  return hashBytes(samples.data(), samples.size() * sizeof(std::int16_t));
}

// Distinct sample values: a pin of silence or of a stuck limit proves
// little.
std::size_t distinctValues(const std::string& path) {
  std::vector<std::int16_t> samples = samplesOf(path);
  std::sort(samples.begin(), samples.end());
  return static_cast<std::size_t>(std::unique(samples.begin(), samples.end()) - samples.begin());
}

// Filter K of a built document: the seven shapes in turn, with moving
// curves (handles included) and settings that keep a long chain audible,
// except every fifth filter, which holds still.
void addBuiltFilter(Document& doc, int k) {
  struct Shape {
    FilterType type;
    double freq, band, gain;
  };
  static const Shape shapes[] = {
      {FilterType::LowPass, 9000, 25, 0},  {FilterType::Peak, 700, 60, 1.5},
      {FilterType::HighPass, 60, 30, 0},   {FilterType::LowShelf, 250, 40, -1},
      {FilterType::Notch, 2500, 50, 0},    {FilterType::HighShelf, 4000, 40, 1},
      {FilterType::BandPass, 1500, 95, 0},
  };
  const Shape& s = shapes[k % 7];
  const int i = doc.addFilter();
  doc.setFilterType(i, s.type);
  Filter& f = doc.filter(i);
  const double freq = s.freq * (1.0 + 0.03 * (k % 11));
  if (k % 5 == 4) {
    f.curve(0).addNode(node(0, freq));
    f.curve(1).addNode(node(0, s.band));
    f.curve(2).addNode(node(0, s.gain));
    return;
  }
  f.curve(0).addNode(node(0, freq, 0, 0, 0.2, freq * 0.3));
  f.curve(0).addNode(node(0.45 + 0.01 * k, freq * 1.6, -0.1, freq * 0.1, 0.1, -freq * 0.1));
  f.curve(0).addNode(node(1.1, freq * 0.8));
  f.curve(1).addNode(node(0, s.band));
  f.curve(1).addNode(node(0.8, s.band - 5 + k % 4));
  f.curve(2).addNode(node(0, s.gain));
  f.curve(2).addNode(node(0.6, -s.gain, -0.2, 0, 0, 0));
}

struct PinnedRender {
  std::string name;
  double start;
  double duration;
  std::uint64_t wav;  // the whole file
  std::uint64_t flac; // the decoded samples
};

void expectPinned(Document& doc, const PinnedRender& pin, const TempDir& dir) {
  const std::string wav = dir.file("pin.wav"), flac = dir.file("pin.flac");
  ASSERT_TRUE(renderToFile(doc, wav, pin.start, pin.duration));
  ASSERT_TRUE(renderToFile(doc, flac, pin.start, pin.duration));
  EXPECT_EQ(hashOfFile(wav), pin.wav)
      << pin.name << " from " << pin.start << ": 0x" << std::hex << hashOfFile(wav);
  EXPECT_EQ(hashOfSamples(flac), pin.flac)
      << pin.name << " from " << pin.start << ": 0x" << std::hex << hashOfSamples(flac);
}

TEST(RenderPins, DocumentsOfTheFixturesAndExamples) {
  const PinnedRender pins[] = {
      {"examples/rain.crv", 0.0, 1.5, 0x7c6a4688fe884206, 0xb7eb1164cc5ed359},
      {"examples/rain.crv", 3.337, 0.8, 0x76b010ddecc8b88a, 0x64f7f2fb1968d9d1},
      {"examples/surf.crv", 0.0, 1.5, 0xe828070e43d91d4e, 0xa4ebc8bc5ed37cf1},
      {"examples/surf.crv", 7.013, 0.8, 0xc3f9e1d4bb1d5cee, 0x971ca75c10c279a5},
      {"examples/sweep.crv", 0.0, 1.5, 0x14132acd38069cee, 0x3f94c8d156768069},
      {"examples/sweep.crv", -0.125, 0.8, 0xc874d6924181ab6, 0x9c3cc2f5d54966e5},
      {"examples/wind.crv", 0.0, 1.5, 0x9d1c1270674d0b8e, 0x7fa093b817f56fb9},
      {"examples/wind.crv", 11.96, 0.8, 0xd21394a7207c2732, 0x1ea10887846a2a29},
      {"tests/data/play_sweep.crv", 0.0, 1.5, 0xc0044c9e348d4572, 0x3be0e08edcd18735},
      {"tests/data/play_sweep.crv", 0.35, 0.8, 0x741a23432c3ce73e, 0xdfdf6fe11fcfa75},
      {"tests/data/xml_forms.crv", 0.0, 1.5, 0xb6caf7d646b88f9a, 0x1d774d3065128bf5},
      {"tests/data/xml_forms.crv", 1.234, 0.8, 0xe3c0ed4f756f7676, 0x8bda3b215a845b3d},
      {"tests/data/old_form.crv", 0.0, 1.5, 0x582a4f974863cde6, 0x3519e620dc82d151},
      {"tests/data/old_form.crv", 2.5, 0.8, 0xc634e74429b1afe2, 0xa41a55b6b36e7011},
      {"tests/data/fuzz/old/invalid_utf8.crv", 0.0, 0.5, 0xb9ed0269a8e2cdfe, 0xeef3e639ddad23c5},
      {"tests/data/fuzz/xml/external_dtd.crv", 0.0, 0.5, 0xbe95d4a8fc681be2, 0xfa72252b6e4fde21},
      {"tests/data/fuzz/xml/two_roots.crv", 0.0, 0.5, 0xbe95d4a8fc681be2, 0xfa72252b6e4fde21},
  };
  const TempDir dir;
  for (const PinnedRender& pin : pins) {
    Document doc;
    doc.open(testData("../../" + pin.name));
    expectPinned(doc, pin, dir);
  }
}

TEST(RenderPins, BuiltDocumentsWithManyFilters) {
  const struct {
    int filters;
    PinnedRender pin;
  } cases[] = {
      {1, {"1 filter", 0.0, 1.3, 0xfeb92bff491bcfc6, 0xdaed9d8b62a7a78d}},
      {3, {"3 filters", 0.337, 1.3, 0xbe7a4b11c1b98c9e, 0x360d35a9d01be86d}},
      {5, {"5 filters", -0.21, 1.3, 0x8f62fa42c71dc3ea, 0xfb1a087590027c01}},
      {7, {"7 filters", 0.96, 1.3, 0xd81f109264d8ec8e, 0xc6f218a97b6eac1d}},
      {13, {"13 filters", 0.05, 1.3, 0xd01404472ba4fa52, 0x7a6ff61c57d96871}},
      {16, {"16 filters", 2.71, 1.3, 0x1bd2663b867c301e, 0xc2b6ce816b2d6c85}},
      {64, {"64 filters", 0.4449, 1.3, 0x4c2b7ce038e04d32, 0xbd0a34a834f5c931}},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    Document doc;
    doc.ampCurve().addNode(node(0, -4, 0, 0, 0.3, 2));
    doc.ampCurve().addNode(node(0.7, -1 - 0.1 * c.filters));
    doc.ampCurve().addNode(node(1.2, -6));
    for (int k = 0; k < c.filters; ++k)
      addBuiltFilter(doc, k);
    expectPinned(doc, c.pin, dir);
    EXPECT_GT(distinctValues(dir.file("pin.wav")), 2000u) << c.pin.name;
  }
}

// Levelled renders pinned by a hash of their bytes: the gain follows from the
// meter's figures to the last bit, and a bext chunk carries them; the
// pipeline of measures beside the render, the two passes of a long render
// and a loop's cross-fade leave the files alone.
TEST(RenderPins, LevelledRenders) {
  struct Case {
    const char* name;
    void (*change)(RenderSettings&);
    std::uint64_t wav;
  };
  const Case cases[] = {
      {"peak:-1", [](RenderSettings&) {}, 0xe5ab8d2760da75ba},
      {"lufs:-23", [](RenderSettings& s) { s.level = parseLevelTarget("lufs:-23"); },
       0x7a4812719495ceea},
      {"lufs:-2 under the ceiling, 24 bits",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("lufs:-2");
         s.bits = SampleBits::Bits24;
       },
       0x9042ebb939234242},
      {"lufs:-20 mono float at 48000 Hz",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("lufs:-20");
         s.channels = 1;
         s.bits = SampleBits::Float32;
         s.sampleRate = 48000;
       },
       0x305b079acf497531},
      {"peak:-3 loop",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("peak:-3");
         s.loopFade = 0.4;
       },
       0x3c5582835c462674},
      {"lufs:-23 in two passes",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("lufs:-23");
         s.memoryLimitBytes = 1 << 16;
       },
       0x7a4812719495ceea},
      {"lufs:-18 loop in two passes at 96000 Hz",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("lufs:-18");
         s.memoryLimitBytes = 1 << 16;
         s.loopFade = 0.3;
         s.sampleRate = 96000;
       },
       0x299617d6b8745b11},
      {"lufs:-16 bext",
       [](RenderSettings& s) {
         s.level = parseLevelTarget("lufs:-16");
         s.broadcast = BroadcastInfo{"pinned", 1700000000};
       },
       0x87a75d37f140f334},
  };
  Document doc;
  doc.ampCurve().addNode(node(0, -4, 0, 0, 0.3, 2));
  doc.ampCurve().addNode(node(1.7, -1));
  doc.ampCurve().addNode(node(3.2, -9));
  for (int k = 0; k < 8; ++k)
    addBuiltFilter(doc, k);
  const TempDir dir;
  const auto renderCases = [&] {
    for (const Case& c : cases) {
      RenderSettings settings;
      settings.start = 0.25;
      settings.duration = 3.5;
      settings.level = parseLevelTarget("peak:-1");
      c.change(settings);
      const std::string wav = dir.file("level.wav");
      ASSERT_TRUE(renderAudioFile(doc, wav, settings)) << c.name;
      EXPECT_EQ(hashOfFile(wav), c.wav) << c.name << ": 0x" << std::hex << hashOfFile(wav);
    }
  };
  // The measures run on threads of their own beside the render, and on a
  // single CPU in the render's thread.
  renderCases();
  ASSERT_TRUE(runConfined(allowedCpus(), 1, renderCases));
}

} // namespace

} // namespace quellora
