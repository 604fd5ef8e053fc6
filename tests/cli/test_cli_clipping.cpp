// Designs louder than the plain 16-bit render's limit (about -6 dBFS): the
// wind example with a pink source, and with its amplitude curve 6 dB up.
// The wider formats hold them as designed, against an independent
// computation of the unlimited values; the plain render stays as it was and
// says what it clipped; levels are said as the file holds them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/Loudness.h"
#include "doc/doc_test_support.h"
#include "reference_render.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun RunCli(int (*Command)(const CliArgs&, std::ostream&, std::ostream&), const CliArgs& Args) {
  std::ostringstream Out, Err;
  TRun R;
  R.Status = Command(Args, Out, Err);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

struct TWind {
  const char* Name;
  bool pink;
  double Raise; // added to every node of the amplitude curve, dB
};
const TWind PinkWind{"pink", true, 0.0};
const TWind LoudWind{"loud", false, 6.0};
const TWind PlainWind{"plain", false, 0.0};

// examples/wind.crv changed as Wind says, saved in Dir.
std::string SaveWind(const TTempDir& Dir, const TWind& Wind) {
  Document Doc;
  Doc.open(TestData("../../examples/wind.crv"));
  if (Wind.pink)
    Doc.setSource({SourceColor::Pink, 0.0});
  std::vector<CurveNode> Nodes;
  for (int I = 0; I < Doc.ampCurve().count(); ++I)
    Nodes.push_back(Doc.ampCurve().nodes(I));
  Doc.ampCurve().clear();
  for (CurveNode N : Nodes) {
    N.y += Wind.Raise;
    Doc.ampCurve().addNode(N);
  }
  const std::string Path = Dir.File(std::string(Wind.Name) + ".crv");
  Doc.save(Path);
  return Path;
}

// The reference model of the document at Path: its curves copied into the
// model, its source's colour, the limit or none.
class TReference {
public:
  TReference(const std::string& Path, float Rate, bool Unlimited) {
    Document Doc;
    Doc.open(Path);
    std::vector<std::pair<int, std::array<ref::Curve*, 3>>> Filters;
    for (int I = 0; I < Doc.filterCount(); ++I) {
      const Filter& F = Doc.filter(I);
      Filters.push_back(
          {static_cast<int>(F.type()), {Take(F.curve(0)), Take(F.curve(1)), Take(F.curve(2))}});
    }
    ref::Curve* Amp = Take(Doc.ampCurve());
    FPlay = std::make_unique<ref::Playback>(Filters, Amp, 0.0, Rate);
    FPlay->Pinked = Doc.source().color == SourceColor::Pink;
    FPlay->Unlimited = Unlimited;
  }

  // Frames frames of values v, left first.
  std::vector<double> Values(std::int64_t Frames) {
    std::vector<double> V;
    for (std::int64_t I = 0; I < Frames; ++I) {
      const auto [L, R] = FPlay->ValueFrame();
      V.push_back(L);
      V.push_back(R);
    }
    return V;
  }

private:
  ref::Curve* Take(const Curve& curve) {
    std::vector<ref::Node> Nodes;
    for (int I = 0; I < curve.count(); ++I) {
      const CurveNode& N = curve.nodes(I);
      Nodes.push_back({N.x, N.y, N.xIn, N.yIn, N.xOut, N.yOut});
    }
    FCurves.push_back(std::make_unique<ref::Curve>(ref::Curve{Nodes}));
    return FCurves.back().get();
  }

  std::vector<std::unique_ptr<ref::Curve>> FCurves;
  std::unique_ptr<ref::Playback> FPlay;
};

constexpr double WindSeconds = 12.0; // the example's latest node

std::vector<double> ReferenceValues(const std::string& Path, int Rate, bool Unlimited) {
  return TReference(Path, static_cast<float>(Rate), Unlimited)
      .Values(std::llrint(WindSeconds * Rate));
}

// A file's samples on the scale of v (full scale 32768), and its format.
struct TSound {
  SF_INFO Info{};
  std::vector<double> V;
};

TSound ReadSound(const std::string& Path) {
  TSound Sound;
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Sound.Info);
  if (!File)
    return Sound;
  Sound.V.resize(static_cast<std::size_t>(Sound.Info.frames * Sound.Info.channels));
  sf_command(File, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  std::vector<double> Raw(Sound.V.size());
  sf_readf_double(File, Raw.data(), Sound.Info.frames);
  sf_close(File);
  const int Sub = Sound.Info.format & SF_FORMAT_SUBMASK;
  // Unnormalised, libsndfile gives the integers as they are (24 bits as
  // stored, not shifted) and floats as they are.
  const double Scale = Sub == SF_FORMAT_FLOAT ? 32768.0 : Sub == SF_FORMAT_PCM_24 ? 1 / 256.0 : 1.0;
  for (std::size_t I = 0; I < Raw.size(); ++I)
    Sound.V[I] = Raw[I] * Scale;
  return Sound;
}

// What the format's rule makes of the unlimited value V, and whether the
// file's sample S is it (or its neighbour where V lies within a hair of a
// rounding boundary: the reference's order of operations differs from the
// renderer's in the last bits, which in filter states of some 10^4 leaves
// v a few 1e-9 apart).
constexpr double Hair = 1e-8;

bool HoldsRule(double S, double V, int Sub, int& NearTies) {
  if (Sub == SF_FORMAT_FLOAT) {
    const float Rule = static_cast<float>(V / 32768);
    if (S == Rule * 32768.0)
      return true;
    const float Got = static_cast<float>(S / 32768);
    ++NearTies;
    return std::nextafter(Got, Rule) == Rule &&
           std::abs(V - (static_cast<double>(Got) + Rule) / 2 * 32768) <= Hair;
  }
  const double Scaled = V * 256;
  const double Rule = std::clamp(std::nearbyint(Scaled), -8388607.0, 8388607.0) / 256;
  if (S == Rule)
    return true;
  ++NearTies;
  return std::abs(S - Rule) == 1 / 256.0 &&
         std::abs(std::abs(Scaled - std::trunc(Scaled)) - 0.5) <= Hair * 256;
}

// Samples (both channels) in runs of at least Run equal samples where the
// channel is loud (at least half its peak): flat tops. Samples at Ceiling
// (a format's end) are counted apart. Float and 24-bit noise never holds
// two equal loud neighbours; 16 bits may round both sides of a crest to one
// value, never three.
struct TFlatTops {
  int Flat = 0;
  int AtCeiling = 0;
};

TFlatTops FlatTops(const std::vector<double>& V, double Ceiling, int Run) {
  TFlatTops Tops;
  for (std::size_t C = 0; C < 2; ++C) {
    double peak = 0;
    for (std::size_t I = C; I < V.size(); I += 2)
      peak = std::max(peak, std::abs(V[I]));
    for (std::size_t Start = C; Start < V.size();) {
      std::size_t End = Start + 2;
      while (End < V.size() && V[End] == V[Start])
        End += 2;
      const int Length = static_cast<int>((End - Start) / 2);
      if (Length >= Run && std::abs(V[Start]) >= peak / 2)
        (std::abs(V[Start]) == Ceiling ? Tops.AtCeiling : Tops.Flat) += Length;
      Start = End;
    }
  }
  return Tops;
}

struct TCounts {
  std::array<long, 2> Samples{};
  double peak = 0;
  long Total() const { return Samples[0] + Samples[1]; }
};

// Per channel the values for which Test holds, and the largest |v|.
template <class Test> TCounts count(const std::vector<double>& V, Test Holds) {
  TCounts C;
  for (std::size_t I = 0; I < V.size(); ++I) {
    C.Samples[I % 2] += Holds(V[I]);
    C.peak = std::max(C.peak, std::abs(V[I]));
  }
  return C;
}

std::string Decibels(double V) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%+.1f", 20 * std::log10(V / 32768));
  return Text;
}

std::string Tally(const TCounts& C) {
  return std::to_string(C.Total()) + " samples %s (left " + std::to_string(C.Samples[0]) +
         ", right " + std::to_string(C.Samples[1]) + ")";
}

std::string Said(std::string Text, const char* What) {
  return Text.replace(Text.find("%s"), 2, What);
}

TEST(Clipping, WideFormatsHoldTheDesignAboveTheLimit) {
  struct Case {
    const TWind* Wind;
    const char* Bits;
    int Rate;
  };
  const Case Cases[] = {{&PinkWind, "24", 44100},  {&PinkWind, "32f", 48000},
                        {&PinkWind, "24", 8000},   {&LoudWind, "24", 44100},
                        {&LoudWind, "32f", 96000}, {&LoudWind, "32f", 44100}};
  TTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Wind->Name) + " " + C.Bits + " at " + std::to_string(C.Rate));
    const std::string Doc = SaveWind(Dir, *C.Wind);
    const std::string Out = Dir.File("w.wav");
    const TRun R = RunCli(
        runRender, {Doc, "-o", Out, "--bits", C.Bits, "--rate", std::to_string(C.Rate), "-q"});
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
    const TSound Sound = ReadSound(Out);
    const std::vector<double> Want = ReferenceValues(Doc, C.Rate, true);
    ASSERT_EQ(Sound.V.size(), Want.size());
    const int Sub = Sound.Info.format & SF_FORMAT_SUBMASK;
    int NearTies = 0;
    for (std::size_t I = 0; I < Want.size(); ++I)
      ASSERT_TRUE(HoldsRule(Sound.V[I], Want[I], Sub, NearTies))
          << "sample " << I << ": " << Sound.V[I] << " for " << Want[I];
    EXPECT_LE(NearTies, 10);

    // Above the 16-bit limit, and beyond full scale only where the design
    // goes (the 6 dB louder wind does, by about 3 dB).
    const TCounts Limited = count(Want, [](double V) { return std::abs(V) >= 16379.5; });
    EXPECT_GT(Limited.Total(), 0);
    const TCounts Over = count(Want, [](double V) { return std::abs(V) > 32768; });
    EXPECT_EQ(Over.Total() > 0, C.Wind == &LoudWind);
    const bool Float = std::string(C.Bits) == "32f";
    const TFlatTops Tops = FlatTops(Sound.V, 8388607 / 256.0, 2);
    EXPECT_EQ(Tops.Flat, 0);
    if (Float || Over.Total() == 0) {
      EXPECT_EQ(Tops.AtCeiling, 0);
    } else {
      EXPECT_GT(Tops.AtCeiling, 0);
      EXPECT_LT(Tops.AtCeiling, Over.Total());
    }
    if (Over.Total() == 0)
      EXPECT_EQ(R.Err, "");
    else if (Float)
      EXPECT_EQ(R.Err, "quellora-cli: " + Out + ": " + Said(Tally(Over), "above full scale") +
                           ", peak " + Decibels(Over.peak) +
                           " dBFS; a float file keeps them, but players may clip them; "
                           "--normalize or a lower amplitude avoids it\n");
    else
      EXPECT_EQ(R.Err, "quellora-cli: " + Out + ": " + Said(Tally(Over), "clipped") +
                           "; the design peaks at " + Decibels(Over.peak) +
                           " dBFS; render with --bits 32f, or --normalize, or lower the "
                           "amplitude\n");
  }
}

// What Play sends, limit included, sample for sample; each sample the
// limit held is counted, with the peak the design would have had. -q does
// not hide it.
TEST(Clipping, PlainRendersKeepTheLimitAndSayWhatItHeld) {
  TTempDir Dir;
  for (const TWind* Wind : {&PinkWind, &LoudWind}) {
    for (const char* Name : {"p.wav", "p.flac"}) {
      SCOPED_TRACE(std::string(Wind->Name) + " " + Name);
      const std::string Doc = SaveWind(Dir, *Wind);
      const std::string Out = Dir.File(Name);
      const TRun R = RunCli(runRender, {Doc, "-o", Out, "-q"});
      ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
      const TSound Sound = ReadSound(Out);
      EXPECT_EQ(Sound.Info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
      std::vector<double> Want = ReferenceValues(Doc, 44100, false);
      for (double& V : Want)
        V = std::nearbyint(V);
      ASSERT_TRUE(Sound.V == Want);
      const TCounts Held = count(Want, [](double V) { return std::abs(V) == 16380; });
      EXPECT_GT(Held.Total(), 0);
      const TCounts Design = count(ReferenceValues(Doc, 44100, true), [](double) { return 0; });
      const std::string Formats = Design.peak <= 32768            ? std::string(Name) == "p.flac"
                                                                        ? "--bits 24 (or .wav with --bits 32f)"
                                                                        : "--bits 24 or --bits 32f"
                                  : std::string(Name) == "p.flac" ? ".wav with --bits 32f"
                                                                  : "--bits 32f";
      EXPECT_EQ(R.Err, "quellora-cli: " + Out + ": " + Said(Tally(Held), "clipped") +
                           "; the design peaks at " + Decibels(Design.peak) +
                           " dBFS; render with " + Formats +
                           ", or --normalize, or lower the amplitude\n");
    }
  }
}

// A stream says what a file of the same render would.
TEST(Clipping, StreamsSayWhatTheFileWould) {
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, LoudWind);
  for (const char* Bits : {"16", "24", "32f"}) {
    SCOPED_TRACE(Bits);
    const TRun File = RunCli(runRender, {Doc, "-o", Dir.File("s.wav"), "--bits", Bits});
    const TRun Stream = RunCli(runRender, {Doc, "-o", "-", "--bits", Bits});
    ASSERT_EQ(Stream.Status, ExitSuccess) << Stream.Err;
    const std::string Prefix = "quellora-cli: " + Dir.File("s.wav") + ": ";
    ASSERT_EQ(File.Err.rfind(Prefix, 0), 0u) << File.Err;
    EXPECT_EQ(Stream.Err, "quellora-cli: standard output: " + File.Err.substr(Prefix.size()));
  }
}

// A mono file holds the left channel alone, so it counts the left
// channel's clipped samples alone, file and stream alike.
TEST(Clipping, MonoCountsTheChannelItHolds) {
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, LoudWind);
  const TRun Stereo = RunCli(runRender, {Doc, "-o", Dir.File("s.wav")});
  const std::size_t Open = Stereo.Err.find(" (left ");
  ASSERT_NE(Open, std::string::npos) << Stereo.Err;
  const std::size_t Comma = Stereo.Err.find(',', Open);
  const std::string Left = Stereo.Err.substr(Open + 7, Comma - Open - 7);
  const std::string Rest = Stereo.Err.substr(Stereo.Err.find(')', Open) + 1);
  for (const char* Out : {"m.wav", "-"}) {
    SCOPED_TRACE(Out);
    const std::string Path = std::string(Out) == "-" ? "-" : Dir.File(Out);
    const TRun Mono = RunCli(runRender, {Doc, "-o", Path, "--channels", "1"});
    ASSERT_EQ(Mono.Status, ExitSuccess) << Mono.Err;
    const std::string Name = std::string(Out) == "-" ? "standard output" : Path;
    EXPECT_EQ(Mono.Err, "quellora-cli: " + Name + ": " + Left + " samples clipped" + Rest);
  }
}

TEST(Clipping, InfoMeasuresTheDesignBeforeTheLimit) {
  TTempDir Dir;
  for (const TWind* Wind : {&PinkWind, &PlainWind}) {
    SCOPED_TRACE(Wind->Name);
    const std::string Doc = SaveWind(Dir, *Wind);
    const TRun R = RunCli(runInfo, {Doc, "--loudness"});
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
    const std::vector<double> Design = ReferenceValues(Doc, 44100, true);
    const TCounts Held = count(Design, [](double V) { return std::abs(V) >= 16379.5; });
    char peak[32];
    std::snprintf(peak, sizeof(peak), "%.1f", 20 * std::log10(Held.peak / 32768));
    EXPECT_NE(R.Out.find(std::string(" LU, sample peak ") + peak + " dBFS, "), std::string::npos)
        << R.Out;
    const std::size_t Line = R.Out.find("Clipping: ");
    if (Held.Total() == 0) {
      EXPECT_EQ(Line, std::string::npos) << R.Out;
      continue;
    }
    EXPECT_EQ(R.Out.substr(Line), "Clipping: the plain 16-bit render would have " +
                                      Said(Tally(Held), "clipped") + "; the design peaks at " +
                                      Decibels(Held.peak) +
                                      " dBFS; render with --bits 24 or --bits 32f, or "
                                      "--normalize, or lower the amplitude\n");
  }
}

// A level takes the design above the limit: no flat tops at 16 bits either.
TEST(Clipping, NormalisedSixteenBitsHoldNoFlatTops) {
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, PinkWind);
  for (const char* Level : {"lufs:-23", "peak:-1"}) {
    SCOPED_TRACE(Level);
    const TRun R = RunCli(runRender, {Doc, "-o", Dir.File("n.wav"), "--normalize", Level});
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
    EXPECT_EQ(R.Err, "");
    const TSound Sound = ReadSound(Dir.File("n.wav"));
    const TFlatTops Tops = FlatTops(Sound.V, 32767, 3);
    EXPECT_EQ(Tops.Flat, 0);
    EXPECT_EQ(Tops.AtCeiling, 0);
    const double peak = count(Sound.V, [](double) { return 0; }).peak;
    EXPECT_LE(count(Sound.V, [&](double V) { return std::abs(V) == peak; }).Total(), 2);
  }
}

TEST(Clipping, RefusesLevelsBelowTheirBoundsAndCeilingsOutOfRange) {
  struct Case {
    std::vector<std::string> Options;
    const char* Says;
  };
  const Case Cases[] = {
      {{"--normalize", "lufs:-120"}, "a loudness target lies at -70 LUFS or above"},
      {{"--normalize", "lufs:-70.05"}, "-70 LUFS"},
      {{"--normalize", "peak:-101"}, "a peak level lies at -100 dBFS or above"},
      {{"--true-peak", "-2"}, "--true-peak applies to --normalize lufs:LUFS only"},
      {{"--normalize", "peak:-1", "--true-peak", "-2"}, "--true-peak applies to --normalize"},
      {{"--normalize", "lufs:-23", "--true-peak", "-21"},
       "--true-peak needs a ceiling from -20 to 0 dBTP, not \"-21\""},
      {{"--normalize", "lufs:-23", "--true-peak", "0.5"}, "--true-peak needs a ceiling"},
      {{"--normalize", "lufs:-23", "--true-peak", "loud"}, "--true-peak needs a ceiling"},
      {{"--normalize", "lufs:-23", "--true-peak", "nan"}, "--true-peak needs a ceiling"},
  };
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, PlainWind);
  for (const Case& C : Cases) {
    CliArgs Args = {Doc, "-o", Dir.File("r.wav"), "--duration", "1"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    const TRun R = RunCli(runRender, Args);
    EXPECT_EQ(R.Status, ExitUsage) << C.Options.back();
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
  }
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"plain.crv"});
  // The bounds themselves are levels.
  for (const char* Level : {"lufs:-70", "peak:-100"})
    EXPECT_EQ(RunCli(runRender,
                     {Doc, "-o", Dir.File("b.wav"), "--duration", "1", "--normalize", Level, "-q"})
                  .Status,
              ExitSuccess)
        << Level;
}

// The loudness and peaks of a file as libebur128 measures its samples.
Loudness FileLoudness(const std::string& Path) {
  const TSound Sound = ReadSound(Path);
  LoudnessMeter Meter(Sound.Info.samplerate);
  Meter.addFrames(Sound.V.data(), Sound.V.size() / 2);
  return Meter.result();
}

std::string OneDecimal(double Db) {
  if (!std::isfinite(Db))
    return "-inf";
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f", Db);
  return Text;
}

// The level line reads the file as written; a level the file misses by
// more than 0.1 dB is said on stderr with what it holds.
TEST(Clipping, LevelsAreSaidAsTheFileHoldsThem) {
  struct Case {
    std::vector<std::string> Options;
    const char* Said; // on stderr after "quellora-cli: OUT: "; "" for nothing
  };
  const Case Cases[] = {
      {{"--normalize", "lufs:-23"}, ""},
      {{"--normalize", "peak:-95", "--bits", "24"}, ""},
      {{"--normalize", "peak:-95"},
       "the file's peak is -90.3 dBFS, not the -95.0 dBFS asked: its samples round to too few "
       "steps; render with --bits 24 or --bits 32f"},
      {{"--normalize", "peak:-100"},
       "the file is silent, not at the -100.0 dBFS asked: its samples round to too few steps; "
       "render with --bits 24 or --bits 32f"},
      {{"--normalize", "lufs:-70"},
       "the file's loudness is -67.6 LUFS, not the -70.0 LUFS asked: the loudness meter leaves "
       "out what lies below its -70 LUFS gate"},
      {{"--normalize", "lufs:-3"},
       "the gain for -3.0 LUFS would put the true peak above -1.0 dBTP; lowered to keep -1.0 "
       "dBTP, loudness reached -13.5 LUFS"},
  };
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, PlainWind);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Options[1]);
    const std::string Out = Dir.File("l.wav");
    CliArgs Args = {Doc, "-o", Out};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    const TRun R = RunCli(runRender, Args);
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
    EXPECT_EQ(R.Err, *C.Said ? "quellora-cli: " + Out + ": " + C.Said + "\n" : "");
    const Loudness L = FileLoudness(Out);
    const std::string Line = Out + ": " + OneDecimal(L.integrated) + " LUFS, sample peak " +
                             OneDecimal(levelDecibels(L.samplePeak)) + " dBFS, true peak " +
                             OneDecimal(levelDecibels(L.truePeak)) + " dBTP, gain ";
    EXPECT_EQ(R.Out.rfind(Line, 0), 0u) << R.Out << "\nnot\n" << Line;
  }
}

TEST(Clipping, RenderHelpNamesTheCeilingAndTheLimit) {
  const TRun R = RunCli(runRender, {"--help"});
  ASSERT_EQ(R.Status, ExitSuccess);
  for (const char* Part : {"[--true-peak DBTP]", "--true-peak DBTP       that ceiling, -20 to 0",
                           "about -6 dBFS; samples held there are counted on\nstandard error",
                           "24 and 32f keep what lies above"})
    EXPECT_NE(R.Out.find(Part), std::string::npos) << Part;
}

TEST(Clipping, TruePeakSetsTheCeilingOfTheLoudnessGuard) {
  TTempDir Dir;
  const std::string Doc = SaveWind(Dir, PlainWind);
  for (const char* Ceiling : {"-3", "-6.5", "0"}) {
    SCOPED_TRACE(Ceiling);
    const std::string Out = Dir.File("t.wav");
    const TRun R = RunCli(runRender, {Doc, "-o", Out, "--normalize", "lufs:-1", "--true-peak",
                                      Ceiling, "--bits", "24"});
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
    const std::string Named = OneDecimal(std::stod(Ceiling)) + " dBTP";
    EXPECT_NE(R.Err.find("would put the true peak above " + Named + "; lowered to keep " + Named +
                         ", loudness reached "),
              std::string::npos)
        << R.Err;
    EXPECT_NE(R.Out.find("true peak " + Named + ", gain"), std::string::npos) << R.Out;
    EXPECT_NEAR(levelDecibels(FileLoudness(Out).truePeak), std::stod(Ceiling), 0.05);
  }
}

} // namespace

} // namespace quellora
