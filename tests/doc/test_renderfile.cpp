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

#include "curve/Curve.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/Noise.h"

namespace quellora {

namespace {

using TBuffer = std::vector<std::int16_t>;

class RenderNoiseState : public ::testing::Test {
protected:
  void SetUp() override {
    Doc.addFilter();
    Doc.setFilterType(0, FilterType::LowPass);
    AddPoints(Doc.filter(0).curve(0), {{0, 500}, {2, 5000}});
    AddPoints(Doc.filter(0).curve(1), {{0, 50}});
  }

  static TBuffer Next(DocumentRenderer& Renderer) {
    TBuffer Buffer(RenderBufferFrames * 2);
    Renderer.nextBuffer(Buffer.data());
    return Buffer;
  }

  Document Doc;
};

TEST_F(RenderNoiseState, EveryRendererStartsAtTheStartValue) {
  DocumentRenderer First(Doc, 0.0);
  const TBuffer Buffer = Next(First);
  // The same chains rendered by hand from the generator's start value.
  RenderChains Chains = RenderChains::make(Doc.filters(), Doc.ampFilter());
  EXPECT_EQ(Chains.noise, 0x159A55E5u);
  seekChains(Chains, 0.0);
  TBuffer Expected(RenderBufferFrames * 2);
  renderNoise(Chains, Expected.data(), FreshRender, static_cast<int>(Expected.size()));
  EXPECT_EQ(Buffer, Expected);
}

// A second renderer made and run in the middle of a first one changes
// nothing in what the first one renders next.
TEST_F(RenderNoiseState, RenderersDoNotShareTheGenerator) {
  Document Other;
  Other.addFilter();
  Other.setFilterType(0, FilterType::HighPass);
  AddPoints(Other.filter(0).curve(0), {{0, 2000}});

  DocumentRenderer Alone(Doc, 0.0);
  Next(Alone);
  const TBuffer Second = Next(Alone);

  DocumentRenderer Interrupted(Doc, 0.0);
  Next(Interrupted);
  {
    DocumentRenderer Between(Other, 0.0);
    Next(Between);
  }
  EXPECT_EQ(Next(Interrupted), Second);
}

} // namespace

// Renders pinned by a hash of their bytes, so that work on the render loop
// is proven not to move one output byte: every document among the test
// fixtures and the examples, and built documents with many filters, from
// odd start times, as WAV and FLAC.
namespace {

// 64-bit FNV-1a.
std::uint64_t HashBytes(const void* Data, std::size_t Size,
                        std::uint64_t Hash = 14695981039346656037ull) {
  const auto* P = static_cast<const unsigned char*>(Data);
  for (std::size_t I = 0; I < Size; ++I) {
    Hash ^= P[I];
    Hash *= 1099511628211ull;
  }
  return Hash;
}

std::uint64_t HashOfFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  return HashBytes(Bytes.data(), Bytes.size());
}

std::vector<std::int16_t> SamplesOf(const std::string& Path) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  if (!File)
    return {};
  std::vector<std::int16_t> Samples(static_cast<std::size_t>(Info.frames * Info.channels));
  sf_readf_short(File, Samples.data(), Info.frames);
  sf_close(File);
  return Samples;
}

// The decoded samples, so that the pin does not depend on the encoder's
// version string.
std::uint64_t HashOfSamples(const std::string& Path) {
  const std::vector<std::int16_t> Samples = SamplesOf(Path);
  return HashBytes(Samples.data(), Samples.size() * sizeof(std::int16_t));
}

// Distinct sample values: a pin of silence or of a stuck limit proves
// little.
std::size_t DistinctValues(const std::string& Path) {
  std::vector<std::int16_t> Samples = SamplesOf(Path);
  std::sort(Samples.begin(), Samples.end());
  return static_cast<std::size_t>(std::unique(Samples.begin(), Samples.end()) - Samples.begin());
}

// Filter K of a built document: the seven shapes in turn, with moving
// curves (handles included) and settings that keep a long chain audible,
// except every fifth filter, which holds still.
void AddBuiltFilter(Document& Doc, int K) {
  struct TShape {
    FilterType Type;
    double Freq, Band, Gain;
  };
  static const TShape Shapes[] = {
      {FilterType::LowPass, 9000, 25, 0},  {FilterType::Peak, 700, 60, 1.5},
      {FilterType::HighPass, 60, 30, 0},   {FilterType::LowShelf, 250, 40, -1},
      {FilterType::Notch, 2500, 50, 0},    {FilterType::HighShelf, 4000, 40, 1},
      {FilterType::BandPass, 1500, 95, 0},
  };
  const TShape& S = Shapes[K % 7];
  const int I = Doc.addFilter();
  Doc.setFilterType(I, S.Type);
  Filter& F = Doc.filter(I);
  const double Freq = S.Freq * (1.0 + 0.03 * (K % 11));
  if (K % 5 == 4) {
    F.curve(0).addNode(Node(0, Freq));
    F.curve(1).addNode(Node(0, S.Band));
    F.curve(2).addNode(Node(0, S.Gain));
    return;
  }
  F.curve(0).addNode(Node(0, Freq, 0, 0, 0.2, Freq * 0.3));
  F.curve(0).addNode(Node(0.45 + 0.01 * K, Freq * 1.6, -0.1, Freq * 0.1, 0.1, -Freq * 0.1));
  F.curve(0).addNode(Node(1.1, Freq * 0.8));
  F.curve(1).addNode(Node(0, S.Band));
  F.curve(1).addNode(Node(0.8, S.Band - 5 + K % 4));
  F.curve(2).addNode(Node(0, S.Gain));
  F.curve(2).addNode(Node(0.6, -S.Gain, -0.2, 0, 0, 0));
}

struct TPinnedRender {
  std::string Name;
  double Start;
  double Duration;
  std::uint64_t Wav;  // the whole file
  std::uint64_t Flac; // the decoded samples
};

void ExpectPinned(Document& Doc, const TPinnedRender& Pin, const TTempDir& Dir) {
  const std::string Wav = Dir.File("pin.wav"), Flac = Dir.File("pin.flac");
  ASSERT_TRUE(renderToFile(Doc, Wav, Pin.Start, Pin.Duration));
  ASSERT_TRUE(renderToFile(Doc, Flac, Pin.Start, Pin.Duration));
  EXPECT_EQ(HashOfFile(Wav), Pin.Wav)
      << Pin.Name << " from " << Pin.Start << ": 0x" << std::hex << HashOfFile(Wav);
  EXPECT_EQ(HashOfSamples(Flac), Pin.Flac)
      << Pin.Name << " from " << Pin.Start << ": 0x" << std::hex << HashOfSamples(Flac);
}

TEST(RenderPins, DocumentsOfTheFixturesAndExamples) {
  const TPinnedRender Pins[] = {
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
  const TTempDir Dir;
  for (const TPinnedRender& Pin : Pins) {
    Document Doc;
    Doc.open(TestData("../../" + Pin.Name));
    ExpectPinned(Doc, Pin, Dir);
  }
}

TEST(RenderPins, BuiltDocumentsWithManyFilters) {
  const struct {
    int Filters;
    TPinnedRender Pin;
  } Cases[] = {
      {1, {"1 filter", 0.0, 1.3, 0xfeb92bff491bcfc6, 0xdaed9d8b62a7a78d}},
      {3, {"3 filters", 0.337, 1.3, 0xbe7a4b11c1b98c9e, 0x360d35a9d01be86d}},
      {5, {"5 filters", -0.21, 1.3, 0x8f62fa42c71dc3ea, 0xfb1a087590027c01}},
      {7, {"7 filters", 0.96, 1.3, 0xd81f109264d8ec8e, 0xc6f218a97b6eac1d}},
      {13, {"13 filters", 0.05, 1.3, 0xd01404472ba4fa52, 0x7a6ff61c57d96871}},
      {16, {"16 filters", 2.71, 1.3, 0x1bd2663b867c301e, 0xc2b6ce816b2d6c85}},
      {64, {"64 filters", 0.4449, 1.3, 0x4c2b7ce038e04d32, 0xbd0a34a834f5c931}},
  };
  const TTempDir Dir;
  for (const auto& C : Cases) {
    Document Doc;
    Doc.ampCurve().addNode(Node(0, -4, 0, 0, 0.3, 2));
    Doc.ampCurve().addNode(Node(0.7, -1 - 0.1 * C.Filters));
    Doc.ampCurve().addNode(Node(1.2, -6));
    for (int K = 0; K < C.Filters; ++K)
      AddBuiltFilter(Doc, K);
    ExpectPinned(Doc, C.Pin, Dir);
    EXPECT_GT(DistinctValues(Dir.File("pin.wav")), 2000u) << C.Pin.Name;
  }
}

} // namespace

} // namespace quellora
