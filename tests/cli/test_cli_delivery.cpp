// quellora-cli's delivery options: the help, the refusals, the level
// report, variations, info --loudness, the memory of a one-hour render and
// play --rate.

#include <gtest/gtest.h>

#include <filesystem>
#include <sndfile.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/PlayCommand.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"
#include "synth/Variations.h"
#include "synth/audio/TestWaveOut.h"
#include "synth/forwarding_wave_out.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun RunCommand(int (*Command)(const CliArgs&, std::ostream&, std::ostream&), const CliArgs& Args) {
  std::ostringstream Out, Err;
  TRun R;
  R.Status = Command(Args, Out, Err);
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

// A low-passed noise with a moving level, nodes from 0 s to 1 s.
std::string SaveDocument(const TTempDir& Dir) {
  Document Doc;
  Doc.addFilter();
  Doc.setFilterType(0, FilterType::LowPass);
  AddPoints(Doc.filter(0).curve(0), {{0, 1000}, {1, 4000}});
  AddPoints(Doc.filter(0).curve(1), {{0, 50}});
  AddPoints(Doc.ampCurve(), {{0, 0}, {1, -6}});
  const std::string Path = Dir.File("doc.crv");
  Doc.save(Path);
  return Path;
}

TEST(DeliveryCommand, RenderHelpDocumentsEveryOptionWithDeliveryExamples) {
  const TRun R = RunCommand(runRender, {"--help"});
  EXPECT_EQ(R.Status, ExitSuccess);
  for (const char* Option : {"--output",
                             "--start",
                             "--duration",
                             "--rate",
                             "--bits",
                             "--quality",
                             "--normalize peak:",
                             "--normalize lufs:",
                             "--loop",
                             "--seed",
                             "--variations",
                             "--jobs",
                             "--vary SPEC",
                             "time:5%,level:2dB,freq:10%",
                             "--first I",
                             "seed\n                         0x",
                             "--quiet",
                             "one period",
                             "Game delivery",
                             "Broadcast delivery",
                             "lufs:-23"})
    EXPECT_NE(R.Out.find(Option), std::string::npos) << Option;
}

TEST(DeliveryCommand, RefusesImpossibleRequestsWithoutWritingAFile) {
  struct Case {
    std::vector<std::string> Options;
    const char* Name;
    const char* Says;
  };
  const Case Cases[] = {
      {{"--seed", "0"}, "a.wav", "--seed needs a whole number from 1 to 4294967295"},
      {{"--seed", "4294967296"}, "a.wav", "--seed"},
      {{"--seed", "0x"}, "a.wav", "--seed"},
      {{"--seed", "-0x5"}, "a.wav", "--seed"},
      {{"--rate", "0"}, "a.wav", "--rate needs a whole number from 8000 to 192000"},
      {{"--rate", "1000000"}, "a.wav", "--rate"},
      {{"--rate", "48000.5"}, "a.wav", "--rate"},
      {{"--bits", "12"}, "a.wav", "--bits must be 16, 24 or 32f"},
      {{"--bits", "32f"}, "a.flac", "FLAC holds 16 or 24 bits, not float"},
      {{"--bits", "24"}, "a.ogg", "--bits applies to .wav and .flac"},
      {{"--quality", "5"}, "a.wav", "--quality applies to .ogg only"},
      {{"--quality", "11"}, "a.ogg", "--quality"},
      {{"--loop", "2"}, "a.wav", "longer than the render"},
      {{"--loop", "0"}, "a.wav", "--loop needs a cross-fade"},
      {{"--normalize", "rms:-20"}, "a.wav", "unknown normalisation"},
      {{"--normalize", "peak:3"}, "a.wav", "0 dBFS or below"},
      {{"--variations", "0"}, "a.wav", "--variations"},
      {{"--jobs", "4"}, "a.wav", "--jobs applies to --variations only"},
      {{"--first", "2"}, "a.wav", "--first applies to --variations only"},
      {{"--variations", "3", "--first", "4"}, "a.wav", "--first needs a whole number from 1 to 3"},
      {{"--variations", "3", "--first", "0"}, "a.wav", "--first needs a whole number from 1 to 3"},
      {{"--vary", "time:60%"},
       "a.wav",
       "--vary: the time variation must be from 0 % to 50 %, not 60 %"},
      {{"--vary", "level:3"}, "a.wav", "--vary: the variation \"level:3\" needs its unit"},
      {{"--vary", "pitch:1%"}, "a.wav", "--vary: unknown variation \"pitch:1%\""},
  };
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  for (const Case& C : Cases) {
    CliArgs Args = {Doc, "-o", Dir.File(C.Name), "--duration", "1"};
    Args.insert(Args.end(), C.Options.begin(), C.Options.end());
    const TRun R = RunCommand(runRender, Args);
    EXPECT_EQ(R.Status, ExitUsage) << C.Options[0] << ' ' << C.Options[1];
    EXPECT_NE(R.Err.find(C.Says), std::string::npos) << R.Err;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1);
}

TEST(DeliveryCommand, StreamRefusesWhatNeedsTheWholeRender) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  for (const char* Option : {"--normalize=peak:-1", "--loop=0.1", "--variations=2"}) {
    const TRun R = RunCommand(runRender, {Doc, "-o", "-", "--duration", "1", Option});
    EXPECT_EQ(R.Status, ExitUsage) << Option;
    EXPECT_EQ(R.Out, "");
  }
}

TEST(DeliveryCommand, StreamFollowsRateAndBits) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const TRun Stream = RunCommand(
      runRender, {Doc, "-o", "-", "--duration", "0.25", "--rate", "48000", "--bits", "24"});
  ASSERT_EQ(Stream.Status, ExitSuccess) << Stream.Err;
  ASSERT_EQ(Stream.Out.size(), 44u + 12000 * 6);
  EXPECT_EQ(Stream.Out.substr(24, 4), std::string("\x80\xBB\x00\x00", 4)); // 48000
  EXPECT_EQ(Stream.Out[34], 24);
  // The same samples as a file.
  ASSERT_EQ(RunCommand(runRender, {Doc, "-o", Dir.File("s.wav"), "--duration", "0.25", "--rate",
                                   "48000", "--bits", "24"})
                .Status,
            ExitSuccess);
  SF_INFO Info{};
  SNDFILE* File = sf_open(Dir.File("s.wav").c_str(), SFM_READ, &Info);
  ASSERT_NE(File, nullptr);
  std::vector<int> Samples(static_cast<std::size_t>(Info.frames * 2));
  sf_readf_int(File, Samples.data(), Info.frames);
  sf_close(File);
  for (std::size_t I = 0; I < Samples.size(); ++I) {
    const auto* P = reinterpret_cast<const unsigned char*>(Stream.Out.data() + 44 + 3 * I);
    const int Streamed = static_cast<int>((P[0] << 8) | (P[1] << 16) | (P[2] << 24));
    ASSERT_EQ(Streamed, Samples[I]) << I;
  }
}

TEST(DeliveryCommand, LevelReportAndTheTruePeakNote) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const TRun Quiet =
      RunCommand(runRender, {Doc, "-o", Dir.File("q.wav"), "--normalize", "lufs:-23"});
  ASSERT_EQ(Quiet.Status, ExitSuccess) << Quiet.Err;
  EXPECT_EQ(Quiet.Out.rfind(Dir.File("q.wav") + ": -23.0 LUFS, sample peak ", 0), 0u) << Quiet.Out;
  EXPECT_EQ(Quiet.Err, "");
  const TRun Loud = RunCommand(runRender, {Doc, "-o", Dir.File("l.wav"), "--normalize", "lufs:-3"});
  ASSERT_EQ(Loud.Status, ExitSuccess) << Loud.Err;
  EXPECT_NE(Loud.Err.find("lowered to keep -1.0 dBTP, loudness reached "), std::string::npos)
      << Loud.Err;
  EXPECT_NE(Loud.Out.find("true peak -1.0 dBTP"), std::string::npos) << Loud.Out;
}

TEST(DeliveryCommand, VariationsAreNumberedFiles) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const TRun R = RunCommand(runRender, {Doc, "-o", Dir.File("v.flac"), "--variations", "3",
                                        "--jobs", "2", "--duration", "0.2", "--seed", "9"});
  ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
  std::vector<std::vector<short>> Sounds;
  for (const char* Name : {"v-1.flac", "v-2.flac", "v-3.flac"}) {
    SF_INFO Info{};
    SNDFILE* File = sf_open(Dir.File(Name).c_str(), SFM_READ, &Info);
    ASSERT_NE(File, nullptr) << Name;
    EXPECT_EQ(Info.frames, 8820);
    Sounds.emplace_back(static_cast<std::size_t>(Info.frames * 2));
    sf_readf_short(File, Sounds.back().data(), Info.frames);
    sf_close(File);
  }
  // The seed in hexadecimal names the same state.
  ASSERT_EQ(RunCommand(runRender, {Doc, "-o", Dir.File("h.flac"), "--variations", "1", "--duration",
                                   "0.2", "--seed", "0x9"})
                .Status,
            ExitSuccess);
  SF_INFO Info{};
  SNDFILE* File = sf_open(Dir.File("h-1.flac").c_str(), SFM_READ, &Info);
  ASSERT_NE(File, nullptr);
  std::vector<short> Hex(static_cast<std::size_t>(Info.frames * 2));
  sf_readf_short(File, Hex.data(), Info.frames);
  sf_close(File);
  EXPECT_EQ(Hex, Sounds[0]);
  EXPECT_NE(Sounds[0], Sounds[1]);
  EXPECT_NE(Sounds[1], Sounds[2]);
  EXPECT_FALSE(fs::exists(Dir.File("v.flac")));
}

// Each file of a set is printed with its seed, which renders that file
// alone, byte for byte, also with its curves varied; a later part of the
// set (--first) writes the same files; -q prints nothing; a level report
// follows the seed.
TEST(DeliveryCommand, VariationsPrintTheSeedThatRendersEachAlone) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const CliArgs Common = {
      Doc, "--duration", "0.3", "--seed", "9", "--vary", "time:5%,level:2dB,freq:10%"};
  const auto Render = [&](const std::string& Out, CliArgs More) {
    CliArgs Args = Common;
    Args.push_back("-o");
    Args.push_back(Dir.File(Out));
    Args.insert(Args.end(), More.begin(), More.end());
    return RunCommand(runRender, Args);
  };
  const TRun Set = Render("v.wav", {"--variations", "3", "--jobs", "3"});
  ASSERT_EQ(Set.Status, ExitSuccess) << Set.Err;
  std::string Lines;
  for (int K = 1; K <= 3; ++K)
    Lines += Dir.File("v-" + std::to_string(K) + ".wav") + ": seed " +
             seedHexText(variationNoiseState(9, static_cast<std::uint32_t>(K))) + "\n";
  EXPECT_EQ(Set.Out, Lines);
  EXPECT_EQ(seedHexText(variationNoiseState(9, 1)).size(), 10u);

  const TRun One = Render("one.wav", {"--seed", seedHexText(variationNoiseState(9, 2))});
  ASSERT_EQ(One.Status, ExitSuccess) << One.Err;
  EXPECT_EQ(One.Out, "");
  EXPECT_EQ(readWholeFile(Dir.File("one.wav")), readWholeFile(Dir.File("v-2.wav")));
  // The seed alone, without the variation, is another sound.
  ASSERT_EQ(RunCommand(runRender, {Doc, "--duration", "0.3", "-o", Dir.File("plain.wav"), "--seed",
                                   seedHexText(variationNoiseState(9, 2))})
                .Status,
            ExitSuccess);
  EXPECT_NE(readWholeFile(Dir.File("plain.wav")), readWholeFile(Dir.File("v-2.wav")));

  const TRun Part = Render("p.wav", {"--variations", "3", "--first", "2", "--jobs", "1"});
  ASSERT_EQ(Part.Status, ExitSuccess) << Part.Err;
  EXPECT_FALSE(fs::exists(Dir.File("p-1.wav")));
  for (const char* K : {"2", "3"})
    EXPECT_EQ(readWholeFile(Dir.File(std::string("p-") + K + ".wav")),
              readWholeFile(Dir.File(std::string("v-") + K + ".wav")));
  EXPECT_EQ(Part.Out.rfind(Dir.File("p-2.wav") + ": seed " +
                               seedHexText(variationNoiseState(9, 2)) + "\n" + Dir.File("p-3.wav") +
                               ": seed ",
                           0),
            0u)
      << Part.Out;

  EXPECT_EQ(Render("q.wav", {"--variations", "2", "-q"}).Out, "");
  const TRun Levelled = Render("l.wav", {"--variations", "2", "--normalize", "peak:-1"});
  ASSERT_EQ(Levelled.Status, ExitSuccess) << Levelled.Err;
  const std::string Second = Dir.File("l-2.wav") + ": seed " +
                             seedHexText(variationNoiseState(9, 2)) + "\n" + Dir.File("l-2.wav") +
                             ": ";
  EXPECT_NE(Levelled.Out.find(Second), std::string::npos) << Levelled.Out;

  // A stream with the same seed and variation is the same sound.
  const TRun Stream = RunCommand(runRender, {Doc, "--duration", "0.3", "--seed",
                                             seedHexText(variationNoiseState(9, 2)), "--vary",
                                             "time:5%,level:2dB,freq:10%", "-o", "-"});
  ASSERT_EQ(Stream.Status, ExitSuccess) << Stream.Err;
  EXPECT_EQ(Stream.Out, readWholeFile(Dir.File("v-2.wav")));
}

TEST(DeliveryCommand, LoopOfACyclicDocumentDefaultsToOnePeriod) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  ASSERT_EQ(
      RunCommand(runRender, {Doc, "-o", Dir.File("p.wav"), "--start", "0", "--loop", "0.1"}).Status,
      ExitSuccess);
  SF_INFO Info{};
  SNDFILE* File = sf_open(Dir.File("p.wav").c_str(), SFM_READ, &Info);
  ASSERT_NE(File, nullptr);
  sf_close(File);
  EXPECT_EQ(Info.frames, 44100); // the period: 0 s to 1 s
}

TEST(DeliveryCommand, InfoMeasuresLoudnessWithoutWriting) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const TRun R = RunCommand(runInfo, {Doc, "--loudness", "--duration", "2"});
  ASSERT_EQ(R.Status, ExitSuccess) << R.Err;
  EXPECT_NE(R.Out.find("Loudness: -"), std::string::npos) << R.Out;
  for (const char* Part : {" LUFS integrated, range ", " LU, sample peak ", " dBFS, true peak ",
                           " dBTP (2 s at 44100 Hz)"})
    EXPECT_NE(R.Out.find(Part), std::string::npos) << Part << " in " << R.Out;
  EXPECT_EQ(RunCommand(runInfo, {Doc, "--duration", "2"}).Status, ExitUsage);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir.Path()), fs::directory_iterator()), 1);
}

// Runs quellora-cli with Args in a child process; its peak resident memory
// in KiB, or -1 when it failed.
long PeakMemoryOf(const std::vector<std::string>& Args) {
  const std::string Program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const pid_t Child = fork();
  if (Child == 0) {
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& Arg : Args)
      Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return -1;
  return Usage.ru_maxrss;
}

// A levelled one-hour loop is too long to hold: it is rendered twice, its
// end by a second renderer, and its memory stays that of a one-minute
// render.
TEST(DeliveryCommand, OneHourFloatRenderKeepsMemoryFlat) {
  TTempDir Dir;
  const std::string Doc = SaveDocument(Dir);
  const auto peak = [&](const char* Duration) {
    return PeakMemoryOf({"render", Doc, "-o", Dir.File("h.wav"), "--rate", "8000", "--bits", "32f",
                         "--normalize", "peak:-1", "--loop", "30", "--duration", Duration, "-q"});
  };
  const long Minute = peak("60");
  const long Hour = peak("3600");
  ASSERT_GT(Minute, 0);
  ASSERT_GT(Hour, 0);
  EXPECT_LT(Hour, Minute + 16 * 1024) << "KiB: one minute " << Minute << ", one hour " << Hour;
  const std::uintmax_t Data = 3600ull * 8000 * 8;
  EXPECT_GE(fs::file_size(Dir.File("h.wav")), Data);
  EXPECT_LT(fs::file_size(Dir.File("h.wav")), Data + 1024);
}

TRun Play(const std::vector<std::string>& Args, TestWaveOut& Device) {
  std::ostringstream Out, Err;
  TRun R;
  Device.startClock(8.0);
  R.Status = runPlay(Args, std::make_unique<TForwardingOut>(Device), Out, Err, false);
  Device.stopClock();
  R.Out = Out.str();
  R.Err = Err.str();
  return R;
}

TEST(DeliveryCommand, PlayAtTheRateAskedFor) {
  TTempDir Dir;
  const std::string Path = SaveDocument(Dir);
  // A device that refuses 44100 Hz plays its own 48000 Hz.
  TestWaveOut Refusing(TestWaveOut::Fault::RefusesRate);
  const TRun Played = Play({Path, "--rate", "48000", "--duration", "0.5"}, Refusing);
  ASSERT_EQ(Played.Status, ExitSuccess) << Played.Err;
  Document Doc;
  Doc.open(Path);
  DocumentRenderer Renderer(Doc, 0.0, 48000);
  std::vector<std::int16_t> Want(RenderBufferFrames * 2);
  Renderer.nextBuffer(Want.data());
  const std::vector<std::int16_t> Heard = Refusing.played();
  ASSERT_GE(Heard.size(), Want.size());
  EXPECT_TRUE(std::equal(Want.begin(), Want.end(), Heard.begin()));

  // A device at 44100 Hz cannot play 48000 Hz: said, not played wrongly.
  TestWaveOut Plain;
  const TRun Refused = Play({Path, "--rate", "48000", "--duration", "0.5"}, Plain);
  EXPECT_EQ(Refused.Status, ExitFailure);
  EXPECT_NE(Refused.Err.find("plays 44100 Hz, not the 48000 Hz asked for"), std::string::npos)
      << Refused.Err;
  EXPECT_EQ(Play({Path, "--rate", "1000000"}, Plain).Status, ExitUsage);
}

} // namespace

} // namespace quellora
