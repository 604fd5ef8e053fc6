// quellora-cli render against an independent computation of the frames a
// playback sends to the sound card.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sndfile.h>
#include <sstream>

#include "cli/CliCommands.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "reference_render.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

// The same nodes for the document and for the reference model; every number
// has at most three decimals, so the file keeps it exactly.
const std::vector<ref::Node> AmpNodes = {
    {0, -3, 0, 0, 0.1, 0.5}, {0.3, -6, -0.05, 0.2, 0.05, -0.2}, {0.6, -2}};
const std::vector<ref::Node> LowFreq = {
    {0, 300, 0, 0, 0.05, 100}, {0.2, 3000, -0.05, 200, 0.05, -200}, {0.5, 800}};
const std::vector<ref::Node> LowQ = {{0, 40}};
const std::vector<ref::Node> PeakFreq = {{0.1, 1000}};
const std::vector<ref::Node> PeakQ = {{0, 20}, {0.4, 60, -0.1, 0, 0, 0}};
const std::vector<ref::Node> PeakGain = {{0, 6}, {0.45, -6}};

void Fill(Curve& curve, const std::vector<ref::Node>& Nodes) {
  for (const ref::Node& R : Nodes) {
    CurveNode N;
    N.x = R.X;
    N.y = R.Y;
    N.xIn = R.XIn;
    N.yIn = R.YIn;
    N.xOut = R.XOut;
    N.yOut = R.YOut;
    curve.addNode(N);
  }
}

std::string SaveTestDocument(const TTempDir& Dir) {
  Document Doc;
  Fill(Doc.ampCurve(), AmpNodes);
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  Fill(Doc.filter(0).curve(0), LowFreq);
  Fill(Doc.filter(0).curve(1), LowQ);
  Doc.addFilter();
  Doc.setFilterType(1, FilterType::Peak);
  Fill(Doc.filter(1).curve(0), PeakFreq);
  Fill(Doc.filter(1).curve(1), PeakQ);
  Fill(Doc.filter(1).curve(2), PeakGain);
  const std::string Path = Dir.File("doc.crv");
  Doc.save(Path);
  return Path;
}

std::vector<std::int16_t> Expected(double Start, std::int64_t Frames) {
  ref::Curve Amp{AmpNodes}, LF{LowFreq}, LQ{LowQ}, PF{PeakFreq}, PQ{PeakQ}, PG{PeakGain};
  ref::Playback Play({{1, {&LF, &LQ, nullptr}}, {5, {&PF, &PQ, &PG}}}, &Amp, Start);
  std::vector<std::int16_t> Samples;
  for (std::int64_t I = 0; I < Frames; ++I) {
    const auto [L, R] = Play.Frame();
    Samples.push_back(L);
    Samples.push_back(R);
  }
  return Samples;
}

struct TSound {
  SF_INFO Info{};
  std::vector<std::int16_t> Samples;
};

TSound ReadSound(const std::string& Path) {
  TSound Sound;
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Sound.Info);
  if (!File)
    return Sound;
  Sound.Samples.resize(static_cast<std::size_t>(Sound.Info.frames * Sound.Info.channels));
  sf_readf_short(File, Sound.Samples.data(), Sound.Info.frames);
  sf_close(File);
  return Sound;
}

int Render(const CliArgs& Args, std::string* Error = nullptr) {
  std::ostringstream Out, Err;
  const int Code = runRender(Args, Out, Err);
  if (Error)
    *Error = Err.str();
  return Code;
}

// The first frame whose samples differ, for a readable failure.
std::string FirstDifference(const std::vector<std::int16_t>& Got,
                            const std::vector<std::int16_t>& Want) {
  for (std::size_t I = 0; I < std::min(Got.size(), Want.size()); ++I)
    if (Got[I] != Want[I])
      return "frame " + std::to_string(I / 2) + (I % 2 ? " right: " : " left: ") +
             std::to_string(Got[I]) + " instead of " + std::to_string(Want[I]);
  return Got.size() == Want.size() ? "none" : "lengths differ";
}

struct RenderCase {
  std::vector<std::string> Options;
  double Start;
  std::int64_t Frames;
};

TEST(RenderCommand, MatchesTheIndependentComputationBitForBit) {
  const RenderCase Cases[] = {
      // Default duration: the latest node, 0.6 s.
      {{}, 0.0, 26460},
      // 0.33 s snaps to 0.35 s; the curves repeat within the half second.
      {{"--start", "0.33", "--duration", "0.5"}, 0.33, 22050},
      {{"--start=0.024", "--duration=0.2"}, 0.024, 8820},
      {{"--start", "-0.125", "--duration", "0.19"}, -0.125, 8379},
  };
  TTempDir Dir;
  const std::string Doc = SaveTestDocument(Dir);
  for (const RenderCase& C : Cases) {
    const std::string Out = Dir.File("out.wav");
    CliArgs Args = {Doc, "-o", Out};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    std::string Error;
    ASSERT_EQ(Render(Args, &Error), ExitSuccess) << Error;
    const TSound Sound = ReadSound(Out);
    EXPECT_EQ(Sound.Info.samplerate, 44100);
    EXPECT_EQ(Sound.Info.channels, 2);
    EXPECT_EQ(Sound.Info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(Sound.Info.frames, C.Frames);
    const std::vector<std::int16_t> Want = Expected(C.Start, C.Frames);
    const auto [Low, High] = std::minmax_element(Want.begin(), Want.end());
    EXPECT_GT(*High - *Low, 2000); // a real sound, not silence or a constant
    EXPECT_TRUE(Sound.Samples == Want)
        << "start " << C.Start << ": first difference at " << FirstDifference(Sound.Samples, Want);
  }
}

// The values before rounding, at any rate and from any generator state.
std::vector<double> ExpectedValues(std::int64_t Frames, float Rate, std::uint32_t Noise) {
  ref::Curve Amp{AmpNodes}, LF{LowFreq}, LQ{LowQ}, PF{PeakFreq}, PQ{PeakQ}, PG{PeakGain};
  ref::Playback Play({{1, {&LF, &LQ, nullptr}}, {5, {&PF, &PQ, &PG}}}, &Amp, 0.0, Rate, Noise);
  std::vector<double> Values;
  for (std::int64_t I = 0; I < Frames; ++I) {
    const auto [L, R] = Play.ValueFrame();
    Values.push_back(L);
    Values.push_back(R);
  }
  return Values;
}

TEST(RenderCommand, RatesFormatsAndSeedsMatchTheIndependentComputation) {
  struct Case {
    std::vector<std::string> Options;
    const char* Name;
    int Rate;
    std::uint32_t Noise;
    int Format;
  };
  const Case Cases[] = {
      {{"--rate", "48000", "--bits", "24"}, "a.wav", 48000, 0x159A55E5, SF_FORMAT_PCM_24},
      {{"--rate=96000", "--bits=32f"}, "b.wav", 96000, 0x159A55E5, SF_FORMAT_FLOAT},
      {{"--bits=32f"}, "z.wav", 44100, 0x159A55E5, SF_FORMAT_FLOAT},
      {{"--rate", "8000", "--bits", "24"}, "c.flac", 8000, 0x159A55E5, SF_FORMAT_PCM_24},
      {{"--seed", "77", "--rate", "22050"}, "d.wav", 22050, 77, SF_FORMAT_PCM_16},
      {{"--rate", "192000", "--bits", "32f", "--seed", "4294967295"},
       "e.wav",
       192000,
       0xFFFFFFFF,
       SF_FORMAT_FLOAT},
  };
  TTempDir Dir;
  const std::string Doc = SaveTestDocument(Dir);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    CliArgs Args = {Doc, "-o", Dir.File(C.Name), "--duration", "0.55"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    std::string Error;
    ASSERT_EQ(Render(Args, &Error), ExitSuccess) << Error;
    SF_INFO Info{};
    SNDFILE* File = sf_open(Dir.File(C.Name).c_str(), SFM_READ, &Info);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(Info.samplerate, C.Rate);
    EXPECT_EQ(Info.format & SF_FORMAT_SUBMASK, C.Format);
    const std::int64_t Frames = std::llrint(0.55 * C.Rate);
    ASSERT_EQ(Info.frames, Frames);
    const std::vector<double> Want = ExpectedValues(Frames, static_cast<float>(C.Rate), C.Noise);
    std::vector<float> Floats(Want.size());
    std::vector<int> Ints(Want.size());
    if (C.Format == SF_FORMAT_FLOAT)
      sf_readf_float(File, Floats.data(), Info.frames);
    else
      sf_readf_int(File, Ints.data(), Info.frames);
    sf_close(File);
    // The reference computes v in its own order of operations, which can
    // differ from the renderer's in the last bits; a sample may then round
    // the other way where v lies within a hair of a rounding boundary.
    int NearTies = 0;
    for (std::size_t I = 0; I < Want.size(); ++I) {
      const double V = Want[I];
      if (C.Format == SF_FORMAT_FLOAT) {
        const float Rule = static_cast<float>(V / 32768);
        if (Floats[I] == Rule)
          continue;
        const double Middle = (static_cast<double>(Floats[I]) + Rule) / 2;
        ASSERT_EQ(std::nextafter(Floats[I], Rule), Rule) << "sample " << I;
        ASSERT_NEAR(V / 32768, Middle, 1e-9 * std::abs(Middle)) << "sample " << I;
      } else {
        const double Scaled = C.Format == SF_FORMAT_PCM_24 ? V * 256 : V;
        const int Unit = C.Format == SF_FORMAT_PCM_24 ? 256 : 65536;
        const int Rule = static_cast<int>(std::nearbyint(Scaled));
        if (Ints[I] == Rule * Unit)
          continue;
        ASSERT_EQ(std::abs(Ints[I] / Unit - Rule), 1) << "sample " << I;
        ASSERT_NEAR(std::abs(Scaled - std::trunc(Scaled)), 0.5, 1e-9) << "sample " << I;
      }
      ++NearTies;
    }
    EXPECT_LE(NearTies, 2);
  }
}

TEST(RenderCommand, FlacHoldsTheSameFrames) {
  TTempDir Dir;
  const std::string Doc = SaveTestDocument(Dir);
  ASSERT_EQ(Render({Doc, "-o", Dir.File("a.wav"), "--duration", "0.3"}), ExitSuccess);
  ASSERT_EQ(Render({Doc, "--output", Dir.File("a.FLAC"), "--duration", "0.3"}), ExitSuccess);
  const TSound Wav = ReadSound(Dir.File("a.wav"));
  const TSound Flac = ReadSound(Dir.File("a.FLAC"));
  EXPECT_EQ(Flac.Info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(Flac.Info.samplerate, 44100);
  EXPECT_EQ(Flac.Info.frames, 13230);
  EXPECT_TRUE(Wav.Samples == Flac.Samples);
}

TEST(RenderCommand, ZeroDurationGivesAnEmptySound) {
  TTempDir Dir;
  const std::string Doc = SaveTestDocument(Dir);
  ASSERT_EQ(Render({Doc, "-o", Dir.File("e.wav"), "--duration", "0"}), ExitSuccess);
  EXPECT_EQ(ReadSound(Dir.File("e.wav")).Info.frames, 0);
}

TEST(RenderCommand, FailureLeavesNoFileAndTheOldOneIntact) {
  TTempDir Dir;
  const std::string Doc = SaveTestDocument(Dir);
  const std::string Out = Dir.File("keep.wav");
  { std::ofstream(Out) << "old sound"; }
  // Output in a folder that does not exist: nothing is written anywhere.
  std::string Error;
  EXPECT_EQ(Render({Doc, "-o", Dir.File("none/x.wav"), "--duration", "0.1"}, &Error), ExitFailure);
  EXPECT_EQ(Error.rfind("quellora-cli: " + Dir.File("none/x.wav") + ": ", 0), 0u) << Error;
  // A cancelled render keeps the old file and leaves no temporary file.
  Document Loaded;
  Loaded.open(Doc);
  std::atomic<bool> Cancel{false};
  RenderControl Control;
  int Calls = 0;
  Control.cancel = &Cancel;
  Control.onProgress = [&](std::int64_t Done, std::int64_t Total) {
    EXPECT_EQ(Total, 44100);
    EXPECT_LE(Done, Total);
    if (++Calls == 2)
      Cancel = true;
  };
  EXPECT_FALSE(renderToFile(Loaded, Out, 0, 1.0, Control));
  EXPECT_EQ(Calls, 2);
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Dir.Path()))
    Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ(Names, (std::vector<std::string>{"doc.crv", "keep.wav"}));
  std::ifstream In(Out);
  std::string Content;
  std::getline(In, Content);
  EXPECT_EQ(Content, "old sound");
}

TEST(RenderCommand, ProgressReachesTheTotal) {
  TTempDir Dir;
  Document Doc;
  Doc.open(SaveTestDocument(Dir));
  std::vector<std::int64_t> Seen;
  RenderControl Control;
  Control.onProgress = [&](std::int64_t Done, std::int64_t) { Seen.push_back(Done); };
  EXPECT_TRUE(renderToFile(Doc, Dir.File("p.wav"), 0, 0.5, Control));
  EXPECT_EQ(Seen, (std::vector<std::int64_t>{0, 8192, 16384, 22050}));
}

} // namespace

namespace {

TEST(RenderToFile, RefusesWhatCannotBeRendered) {
  TTempDir Dir;
  Document Doc;
  EXPECT_THROW(renderToFile(Doc, Dir.File("a.wav"), 0, 1), std::runtime_error); // no filters
  Doc.addFilter();
  EXPECT_THROW(renderToFile(Doc, Dir.File("a.mp3"), 0, 1), std::invalid_argument);
  EXPECT_THROW(renderToFile(Doc, Dir.File("a.wav"), 0, -0.5), std::invalid_argument);
  EXPECT_THROW(renderToFile(Doc, Dir.File("a.wav"), 0, std::nan("")), std::invalid_argument);
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

TEST(RenderToFile, FrameCountRoundsHalvesToEven) {
  EXPECT_EQ(renderFrameCount(0), 0);
  EXPECT_EQ(renderFrameCount(1), 44100);
  EXPECT_EQ(renderFrameCount(0.5 / 44100), 0);
  EXPECT_EQ(renderFrameCount(1.5 / 44100), 2);
  EXPECT_EQ(renderFrameCount(60), 2646000);
}

} // namespace

} // namespace quellora
