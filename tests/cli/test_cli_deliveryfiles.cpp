// quellora-cli render's delivery files: --channels over every type and
// depth, the Broadcast WAV chunk of --bext and --description with
// SOURCE_DATE_EPOCH, the warning about a loop that is no whole number of
// periods, the refusals, and the help texts that name all of it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun Render(const CliArgs& Args) {
  std::ostringstream Out, Err;
  TRun R;
  R.Status = runRender(Args, Out, Err);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

// An environment variable set (or unset, for nothing) for a scope.
class TEnvironment {
public:
  TEnvironment(const char* Name, const char* value) : FName(Name) {
    if (const char* Old = std::getenv(Name))
      FOld = Old;
    if (value)
      setenv(Name, value, 1);
    else
      unsetenv(Name);
  }
  ~TEnvironment() {
    if (FOld)
      setenv(FName, FOld->c_str(), 1);
    else
      unsetenv(FName);
  }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

private:
  const char* FName;
  std::optional<std::string> FOld;
};

// A low-passed noise with some stereo width (so that left and right
// differ), its curves repeating every Period seconds.
std::string SaveDocument(const TTempDir& Dir, double Period = 1.0,
                         const std::string& Name = "doc.crv") {
  Document Doc;
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 1000}, {Period, 4000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 50}});
  AddPoints(Doc.ampCurve(), {{0, 0}, {Period, -6}});
  Doc.setSource({SourceColor::White, 0.7});
  const std::string Path = Dir.File(Name);
  Doc.save(Path);
  return Path;
}

struct TSound {
  SF_INFO Info{};
  std::vector<int> Ints;     // PCM as libsndfile scales it to int
  std::vector<float> Floats; // float files
};

TSound ReadSound(const std::string& Path) {
  TSound S;
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &S.Info);
  EXPECT_NE(File, nullptr) << Path;
  if (!File)
    return S;
  const auto Samples = static_cast<std::size_t>(S.Info.frames * S.Info.channels);
  if ((S.Info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
    S.Floats.resize(Samples);
    sf_readf_float(File, S.Floats.data(), S.Info.frames);
  } else {
    S.Ints.resize(Samples);
    sf_readf_int(File, S.Ints.data(), S.Info.frames);
  }
  sf_close(File);
  return S;
}

// Channel C (0: left) of interleaved stereo samples.
template <class T> std::vector<T> ChannelOf(const std::vector<T>& Stereo, std::size_t C) {
  std::vector<T> channel;
  for (std::size_t I = C; I < Stereo.size(); I += 2)
    channel.push_back(Stereo[I]);
  return channel;
}

std::optional<SF_BROADCAST_INFO> BroadcastOf(const std::string& Path) {
  SF_INFO Info{};
  SNDFILE* File = sf_open(Path.c_str(), SFM_READ, &Info);
  if (!File)
    return std::nullopt;
  SF_BROADCAST_INFO Chunk{};
  const bool Has = sf_command(File, SFC_GET_BROADCAST_INFO, &Chunk, sizeof(Chunk)) == SF_TRUE;
  sf_close(File);
  return Has ? std::optional(Chunk) : std::nullopt;
}

std::string field(const char* Text, std::size_t Size) {
  return std::string(Text, strnlen(Text, Size));
}

// The output of quellora-cli itself (the commands' table is its own).
std::string ProgramOutput(const std::string& Arguments) {
  const std::string Line = std::string(QUELLORA_BIN_DIR) + "/quellora-cli " + Arguments;
  FILE* Pipe = popen(Line.c_str(), "r");
  std::string Text;
  if (!Pipe)
    return Text;
  char Buffer[4096];
  for (std::size_t N; (N = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0;)
    Text.append(Buffer, N);
  pclose(Pipe);
  return Text;
}

TEST(DeliveryFilesCommand, HelpNamesTheOptionsAndEveryOutputType) {
  const TRun R = Render({"--help"});
  EXPECT_EQ(R.Status, ExitSuccess);
  for (const char* Text : {"[--channels 1|2]", "  --channels 1|2 ", "[--bext]", "  --bext ",
                           "[--description TEXT]", "  --description TEXT ", "SOURCE_DATE_EPOCH",
                           "length of the cross-fade that closes the loop, not\n"
                           "                         the length of the file",
                           "--bext\n"})
    EXPECT_NE(R.Out.find(Text), std::string::npos) << Text;
  const std::string Top = ProgramOutput("--help");
  EXPECT_NE(
      Top.find("  render    render to WAV (16/24-bit, float, RF64), FLAC, Ogg Vorbis or Opus\n"),
      std::string::npos)
      << Top;
}

// Mono is the stereo render's left channel, sample for sample, in every
// lossless type and depth, levelled, looped and plain; the lossy types hold
// one channel of the same length.
TEST(DeliveryFilesCommand, MonoIsTheLeftChannelOfTheStereoRender) {
  struct Case {
    const char* Name;
    std::vector<std::string> Options;
    bool Exact;
  };
  std::vector<Case> Cases = {
      {"a.wav", {"--bits", "16"}, true},
      {"b.wav", {"--bits", "24"}, true},
      {"c.wav", {"--bits", "32f"}, true},
      {"d.flac", {"--bits", "16"}, true},
      {"e.flac", {"--bits", "24"}, true},
      {"f.wav", {"--bits", "24", "--loop", "0.1"}, true},
      {"g.wav", {"--bits", "32f", "--rate", "48000", "--seed", "77"}, true},
      {"h.wav", {"--bits", "16", "--bext"}, true},
      {"i.ogg", {"--quality", "3"}, false},
  };
  if (opusSupported())
    Cases.push_back({"j.opus", {"--rate", "48000"}, false});
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const auto Run = [&](const std::string& Channels, const std::string& Name) {
      CliArgs Args = {Doc, "-o", Dir.File(Name), "--duration", "0.4", "--channels", Channels};
      Args.insert(Args.end(), C.Options.begin(), C.Options.end());
      const TRun R = Render(Args);
      EXPECT_EQ(R.Status, ExitSuccess) << R.Err;
      return ReadSound(Dir.File(Name));
    };
    const TSound Stereo = Run("2", std::string("stereo-") + C.Name);
    const TSound Mono = Run("1", std::string("mono-") + C.Name);
    EXPECT_EQ(Stereo.Info.channels, 2);
    ASSERT_EQ(Mono.Info.channels, 1);
    EXPECT_EQ(Mono.Info.frames, Stereo.Info.frames);
    EXPECT_EQ(Mono.Info.format, Stereo.Info.format);
    EXPECT_EQ(Mono.Info.samplerate, Stereo.Info.samplerate);
    if (C.Exact) {
      EXPECT_TRUE(Mono.Ints == ChannelOf(Stereo.Ints, 0));
      EXPECT_TRUE(Mono.Floats == ChannelOf(Stereo.Floats, 0));
      // The design is wide: the right channel would be another sound.
      EXPECT_FALSE(ChannelOf(Stereo.Ints, 0) == ChannelOf(Stereo.Ints, 1) &&
                   ChannelOf(Stereo.Floats, 0) == ChannelOf(Stereo.Floats, 1));
    }
  }
}

TEST(DeliveryFilesCommand, MonoStreamIsTheMonoFile) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const TRun Stream = Render({Doc, "-o", "-", "--duration", "0.3", "--channels", "1"});
  ASSERT_EQ(Stream.Status, ExitSuccess) << Stream.Err;
  ASSERT_EQ(Render({Doc, "-o", Dir.File("m.wav"), "--duration", "0.3", "--channels", "1"}).Status,
            ExitSuccess);
  EXPECT_TRUE(Stream.Out == readWholeFile(Dir.File("m.wav")));
  EXPECT_EQ(Stream.Out.size(), 44u + 13230 * 2);
}

TEST(DeliveryFilesCommand, RefusesWhatTheFilesCannotHoldWithoutWritingOne) {
  struct Case {
    std::vector<std::string> Options;
    const char* Name;
    const char* Epoch; // SOURCE_DATE_EPOCH, or none
    const char* Says;
  };
  const std::string Long(257, 'x');
  const Case Cases[] = {
      {{"--channels", "3"},
       "a.wav",
       nullptr,
       "quellora-cli: render: --channels must be 1 (mono) or 2 (stereo), not \"3\" (see "
       "quellora-cli render --help)\n"},
      {{"--channels", "mono"}, "a.wav", nullptr, "--channels must be 1 (mono) or 2 (stereo)"},
      {{"--channels", ""}, "a.wav", nullptr, "--channels must be 1 (mono) or 2 (stereo)"},
      {{"--bext"},
       "a.flac",
       nullptr,
       "quellora-cli: render: --bext and --description apply to .wav only (see quellora-cli "
       "render --help)\n"},
      {{"--description", "x"}, "a.ogg", nullptr, "--bext and --description apply to .wav only"},
      {{"--bext"}, "-", nullptr, "--bext and --description need a file, not a stream"},
      {{"--description", Long},
       "a.wav",
       nullptr,
       "the Broadcast WAV description holds at most 256 bytes, not 257"},
      {{"--bext", "--start", "-1"},
       "a.wav",
       nullptr,
       "the Broadcast WAV time reference counts samples from 0 s; start at 0 s or later"},
      {{"--bext"},
       "a.wav",
       "yesterday",
       "quellora-cli: render: SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to "
       "253402300799, not \"yesterday\" (see quellora-cli render --help)\n"},
      {{"--bext"}, "a.wav", "-1", "SOURCE_DATE_EPOCH must be a whole number"},
      {{"--bext"}, "a.wav", "1.5e9", "SOURCE_DATE_EPOCH must be a whole number"},
      {{"--bext"}, "a.wav", "253402300800", "SOURCE_DATE_EPOCH must be a whole number"},
  };
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Options[0] + " " + C.Name);
    const TEnvironment Epoch("SOURCE_DATE_EPOCH", C.Epoch);
    CliArgs Args = {Doc, "-o", C.Name == std::string("-") ? "-" : Dir.File(C.Name), "--duration",
                    "1"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    const TRun R = Render(Args);
    EXPECT_EQ(R.Status, ExitUsage);
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
    EXPECT_EQ(R.Out, "");
  }
  EXPECT_EQ(FolderEntries(Dir.Path()), std::vector<std::string>{"doc.crv"});
}

// Every field read back; the same render at the same SOURCE_DATE_EPOCH is
// the same bytes, variations included.
TEST(DeliveryFilesCommand, BroadcastChunkFromTheCommandLine) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir, 1.0, "surf.crv");
  const TEnvironment Epoch("SOURCE_DATE_EPOCH", "1700000000");
  const CliArgs Args = {Doc,        "--start", "0.5",          "--duration", "3.5",
                        "--rate",   "48000",   "--bits",       "24",         "--normalize",
                        "lufs:-23", "--bext",  "--variations", "2"};
  for (const char* Folder : {"one", "two"}) {
    fs::create_directory(Dir.Path() / Folder);
    CliArgs Run = Args;
    Run.insert(Run.end(), {"-o", Dir.File(std::string(Folder) + "/surf.wav")});
    const TRun R = Render(Run);
    ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
  }
  for (const char* Name : {"surf-1.wav", "surf-2.wav"}) {
    SCOPED_TRACE(Name);
    const std::string One = Dir.File(std::string("one/") + Name);
    EXPECT_TRUE(readWholeFile(One) == readWholeFile(Dir.File(std::string("two/") + Name)));
    const std::optional<SF_BROADCAST_INFO> B = BroadcastOf(One);
    ASSERT_TRUE(B);
    EXPECT_EQ(field(B->description, 256), "Rendered by Quellora from surf.crv");
    EXPECT_EQ(field(B->originator, 32), "Quellora");
    EXPECT_EQ(field(B->origination_date, 10), "2023-11-14");
    EXPECT_EQ(field(B->origination_time, 8), "22:13:20");
    EXPECT_EQ(B->time_reference_low, 24000u);
    EXPECT_EQ(B->time_reference_high, 0u);
    EXPECT_EQ(B->version, 2);
    EXPECT_EQ(B->loudness_value, -2300);
    EXPECT_NE(B->loudness_range, 0x7FFF);
    EXPECT_LT(B->max_true_peak_level, -100); // below -1 dBTP
    EXPECT_GT(B->max_momentary_loudness, -2300);
    EXPECT_GT(B->max_shortterm_loudness, -2300);
    EXPECT_LE(B->max_shortterm_loudness, B->max_momentary_loudness);
    const std::string History(B->coding_history, B->coding_history_size);
    EXPECT_EQ(History.rfind("A=PCM,F=48000,W=24,M=stereo,T=Quellora 0.1\r\n", 0), 0u) << History;
  }
  // Each variation names its own generator state, and that state renders it
  // again as a file of its own.
  const std::string First =
      field(BroadcastOf(Dir.File("one/surf-1.wav"))->originator_reference, 32);
  const std::string Second =
      field(BroadcastOf(Dir.File("one/surf-2.wav"))->originator_reference, 32);
  ASSERT_EQ(First.rfind("seed 0x", 0), 0u);
  EXPECT_NE(First, Second);
  CliArgs Again(Args.begin(), Args.end() - 2);
  Again.insert(Again.end(), {"--seed", First.substr(5), "-o", Dir.File("again.wav")});
  ASSERT_EQ(Render(Again).Status, ExitSuccess);
  EXPECT_TRUE(readWholeFile(Dir.File("again.wav")) == readWholeFile(Dir.File("one/surf-1.wav")));
}

// Without SOURCE_DATE_EPOCH (or with it empty) the chunk is dated now, in
// UTC; --description gives the text and a plain render its loudness as not
// measured.
TEST(DeliveryFilesCommand, BroadcastChunkIsDatedNowWithoutSourceDateEpoch) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  for (const char* Epoch : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(Epoch ? "empty" : "unset");
    const TEnvironment Unset("SOURCE_DATE_EPOCH", Epoch);
    const std::time_t Before = std::time(nullptr);
    ASSERT_EQ(Render({Doc, "-o", Dir.File("now.wav"), "--duration", "0.2", "--channels", "1",
                      "--description", "Wind, mono"})
                  .Status,
              ExitSuccess);
    const std::time_t After = std::time(nullptr);
    const std::optional<SF_BROADCAST_INFO> B = BroadcastOf(Dir.File("now.wav"));
    ASSERT_TRUE(B);
    EXPECT_EQ(field(B->description, 256), "Wind, mono");
    std::tm Utc{};
    const std::string Stamp = field(B->origination_date, 10) + " " + field(B->origination_time, 8);
    char Text[32];
    bool Matches = false;
    for (std::time_t T = Before; T <= After; ++T) {
      gmtime_r(&T, &Utc);
      std::strftime(Text, sizeof(Text), "%Y-%m-%d %H:%M:%S", &Utc);
      Matches = Matches || Stamp == Text;
    }
    EXPECT_TRUE(Matches) << Stamp;
    EXPECT_EQ(B->loudness_value, 0x7FFF);
    EXPECT_EQ(B->max_shortterm_loudness, 0x7FFF);
    const std::string History(B->coding_history, B->coding_history_size);
    EXPECT_EQ(History.rfind("A=PCM,F=44100,W=16,M=mono,T=Quellora", 0), 0u) << History;
  }
}

// A document of period Period (seconds as written in the file): a saved
// document's node times are rounded to three decimals, a file's need not be.
std::string DocumentOfPeriod(const TTempDir& Dir, const std::string& Period) {
  const std::string Path = SaveDocument(Dir, 1.0);
  std::string Text = readWholeFile(Path);
  const std::string Node = " x=\"1\"";
  const std::string Times = " x=\"" + Period + "\"";
  for (std::size_t At = Text.find(Node); At != std::string::npos;
       At = Text.find(Node, At + Times.size()))
    Text.replace(At, Node.size(), Times);
  std::ofstream(Path) << Text;
  return Path;
}

// A loop of no whole number of the design's periods is written, with one
// line saying which durations would be; a whole number, a render that is
// no loop and a design without one period are said nothing about.
TEST(DeliveryFilesCommand, LoopOfNoWholeNumberOfPeriodsIsWarnedAbout) {
  struct Case {
    const char* Period;
    std::vector<std::string> Options;
    const char* Says; // empty: nothing
  };
  const Case Cases[] = {
      {"1",
       {"--duration", "2.5", "--loop", "0.1"},
       "2.5 s is not a whole number of the design's 1 s period; the loop's cross-fade joins "
       "different moments of the design (use --duration 2 or 3)\n"},
      {"1",
       {"--duration", "0.5", "--loop", "0.1"},
       "0.5 s is not a whole number of the design's 1 s period; the loop's cross-fade joins "
       "different moments of the design (use --duration 1)\n"},
      {"1", {"--duration", "2", "--loop", "0.1"}, ""},
      {"1", {"--loop", "0.1"}, ""}, // one period by default
      {"1", {"--duration", "2.5"}, ""},
      {"0.125",
       {"--duration", "1.1", "--loop", "0.05"},
       "1.1 s is not a whole number of the design's 0.125 s period; the loop's cross-fade joins "
       "different moments of the design (use --duration 1 or 1.125)\n"},
      // Lengths of many decimals are said in as many as they take.
      {"0.1234567",
       {"--duration", "1", "--loop", "0.05"},
       "1 s is not a whole number of the design's 0.1234567 s period; the loop's cross-fade "
       "joins different moments of the design (use --duration 0.9876536 or 1.1111103)\n"},
      {"0.1234567", {"--duration", "0.9876536", "--loop", "0.05"}, ""},
  };
  TTempDir Dir;
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Period) + ": " + C.Options[0] + " " + C.Options[1]);
    const std::string Doc = DocumentOfPeriod(Dir, C.Period);
    const std::string Out = Dir.File("loop.wav");
    CliArgs Args = {Doc, "-o", Out, "--rate", "8000"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    const TRun R = Render(Args);
    EXPECT_EQ(R.Status, ExitSuccess);
    EXPECT_EQ(R.Err, *C.Says ? "quellora-cli: " + Out + ": " + C.Says : "");
    EXPECT_TRUE(fs::exists(Out));
    fs::remove(Out);
  }
  // Curves of different spans share no period.
  Document Uneven;
  Uneven.open(SaveDocument(Dir));
  AddPoints(Uneven.filter(0).curve(1), {{0.7, 60}});
  Uneven.save(Dir.File("uneven.crv"));
  const TRun R = Render({Dir.File("uneven.crv"), "-o", Dir.File("u.wav"), "--rate", "8000",
                         "--duration", "2.5", "--loop", "0.1"});
  EXPECT_EQ(R.Status, ExitSuccess);
  EXPECT_EQ(R.Err, "");
}

} // namespace

} // namespace quellora
