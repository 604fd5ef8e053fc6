// quellora-cli play on the test wave output, its clock running faster than
// real time: what it plays, what it shows, and how it fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "cli/PlayCommand.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "synth/audio/TestWaveOut.h"
#include "synth/forwarding_wave_out.h"

namespace quellora {

namespace {

const std::string Sweep = QUELLORA_TEST_DATA "/play_sweep.crv"; // nodes from 0 s to 3 s
const std::string NoFilters = QUELLORA_TEST_DATA "/play_nofilters.crv";

struct TRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

TRun Play(const std::vector<std::string>& Args, TestWaveOut& Device, bool Terminal = false) {
  std::ostringstream Out, Err;
  TRun Run;
  Run.Status = runPlay(Args, std::make_unique<TForwardingOut>(Device), Out, Err, Terminal);
  Run.Out = Out.str();
  Run.Err = Err.str();
  return Run;
}

// What quellora-cli render writes for the document from Start.
std::vector<std::int16_t> Rendered(const std::string& Path, double Start, std::size_t Frames) {
  Document Doc;
  Doc.open(Path);
  DocumentRenderer Renderer(Doc, Start);
  std::vector<std::int16_t> Out;
  std::vector<std::int16_t> Buffer(RenderBufferFrames * 2);
  while (Out.size() < Frames * 2) {
    Renderer.nextBuffer(Buffer.data());
    Out.insert(Out.end(), Buffer.begin(), Buffer.end());
  }
  Out.resize(Frames * 2);
  return Out;
}

bool IsSilent(const std::vector<std::int16_t>& Samples, std::size_t FromFrame) {
  return std::all_of(Samples.begin() + static_cast<std::ptrdiff_t>(FromFrame * 2), Samples.end(),
                     [](std::int16_t S) { return S == 0; });
}

struct TPlayCase {
  const char* Name;
  std::vector<std::string> Args;
  double Start;
  std::size_t SoundFrames;
  std::string Shown; // what a log (not a terminal) shows
};

void PrintTo(const TPlayCase& C, std::ostream* Out) {
  *Out << "play";
  for (const std::string& Arg : C.Args)
    *Out << ' ' << Arg;
}

class PlayCommandPlays : public ::testing::TestWithParam<TPlayCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Durations, PlayCommandPlays,
    ::testing::Values(
        TPlayCase{"StartAndDuration",
                  {Sweep, "--start", "0.5", "--duration", "2"},
                  0.5,
                  88200,
                  "0.5s\n1s\n2s\n2.5s\n"},
        // The start snaps to 0.05 s; the duration counts from there.
        TPlayCase{
            "SnappedStart", {"--duration=0.7", Sweep, "--start=1.234"}, 1.25, 30870, "1.2s\n2s\n"},
        // Without a duration: up to the document's latest node, at 3 s.
        TPlayCase{"UpToTheLatestNode", {Sweep, "--start", "2.2"}, 2.2, 35280, "2.2s\n3s\n"},
        // A loop region the playback starts past does not act.
        TPlayCase{"PastTheLoopRegion",
                  {Sweep, "--start", "2.2", "--loop-region", "1:2"},
                  2.2,
                  35280,
                  "2.2s\n3s\n"}),
    [](const ::testing::TestParamInfo<TPlayCase>& Info) { return std::string(Info.param.Name); });

TEST_P(PlayCommandPlays, PlaysWhatRenderWritesThenSilence) {
  const TPlayCase C = GetParam();
  TestWaveOut Device;
  Device.startClock(8.0);
  const TRun Run = Play(C.Args, Device);
  Device.stopClock();
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(Run.Err, "");
  EXPECT_EQ(Run.Out, C.Shown);

  const std::vector<std::int16_t> Played = Device.played();
  ASSERT_GE(Played.size(), C.SoundFrames * 2);
  const std::vector<std::int16_t> Expected = Rendered(Sweep, C.Start, C.SoundFrames);
  EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Played.begin()));
  EXPECT_TRUE(IsSilent(Played, C.SoundFrames));
  EXPECT_FALSE(Device.stats().isOpen);
}

// A document's source colour and width are played as render writes them.
TEST(PlayCommand, PlaysTheDocumentsSource) {
  const std::string Path = (std::filesystem::temp_directory_path() /
                            ("quellora-pink-" + std::to_string(getpid()) + ".crv"))
                               .string();
  Document Doc;
  Doc.open(Sweep);
  Doc.setSource({SourceColor::Pink, 0.5});
  Doc.save(Path);
  TestWaveOut Device;
  Device.startClock(8.0);
  const TRun Run = Play({Path, "--duration", "0.5"}, Device);
  Device.stopClock();
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  const std::vector<std::int16_t> Played = Device.played();
  const std::vector<std::int16_t> Expected = Rendered(Path, 0.0, 22050);
  std::filesystem::remove(Path);
  ASSERT_GE(Played.size(), Expected.size());
  EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Played.begin()));
  EXPECT_NE(Expected, Rendered(Sweep, 0.0, 22050));
}

// With a loop region the first pass is what render writes; at the region's
// end the sound goes back to its start, the time shown stays inside it, and
// the duration counts the sound heard however often it looped.
TEST(PlayCommand, LoopRegionRepeatsAndTheDurationCountsTheSound) {
  TestWaveOut Device;
  Device.startClock(8.0);
  const TRun Run =
      Play({Sweep, "--start", "0.5", "--duration", "1", "--loop-region", "0.5:0.9"}, Device);
  Device.stopClock();
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(Run.Err, "");
  EXPECT_EQ(Run.Out.rfind("0.5s\n", 0), 0u) << Run.Out;
  const std::string Last = Run.Out.substr(Run.Out.rfind('\n', Run.Out.size() - 2) + 1);
  EXPECT_LE(std::stod(Last), 0.9) << Run.Out;

  constexpr std::size_t Pass = 17640; // 0.4 s
  const std::vector<std::int16_t> Played = Device.played();
  ASSERT_GE(Played.size(), 44100u * 2);
  const std::vector<std::int16_t> Expected = Rendered(Sweep, 0.5, Pass + 1000);
  EXPECT_TRUE(std::equal(Expected.begin(), Expected.begin() + 2 * Pass, Played.begin()));
  EXPECT_FALSE(std::equal(Expected.begin() + 2 * Pass, Expected.end(), Played.begin() + 2 * Pass))
      << "the sound goes back to the region's start";
  EXPECT_TRUE(IsSilent(Played, 44100));
}

TEST(PlayCommand, OnATerminalRewritesTheTimeInPlace) {
  TestWaveOut Device;
  Device.startClock(8.0);
  const TRun Run = Play({Sweep, "--duration", "1.5"}, Device, true);
  Device.stopClock();
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Run.Out.rfind("\r0\x1b[K", 0), 0u) << Run.Out;
  EXPECT_NE(Run.Out.find("\r1.5s\x1b[K\n"), std::string::npos) << "ends on the full time";
  EXPECT_EQ(std::count(Run.Out.begin(), Run.Out.end(), '\n'), 1);
}

TEST(PlayCommand, PrintsHelp) {
  TestWaveOut Device;
  for (const char* Flag : {"--help", "-h"}) {
    const TRun Run = Play({Flag}, Device);
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Out.rfind("Usage: quellora-cli play DOCUMENT [--start SECONDS] "
                            "[--duration SECONDS]\n",
                            0),
              0u);
    EXPECT_EQ(Run.Err, "");
  }
  EXPECT_EQ(Device.stats().opens, 0);
}

TEST(PlayCommand, ReportsUsageErrorsOnOneLine) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  const TCase Cases[] = {
      {{}, "missing DOCUMENT"},
      {{Sweep, "--loud"}, "unknown option --loud"},
      {{Sweep, "--start"}, "option --start needs a value"},
      {{Sweep, "--start", "soon"}, "--start needs a number of seconds, not \"soon\""},
      {{Sweep, "--duration", "-1"}, "the duration must be a number of seconds from 0 to 1e9"},
      {{Sweep, "other.crv"}, "unexpected argument \"other.crv\""},
      {{Sweep, "--loop-region", "1"}, "--loop-region needs START:END in seconds, not \"1\""},
      {{Sweep, "--loop-region", "a:2"}, "--loop-region needs START:END in seconds, not \"a:2\""},
      {{Sweep, "--loop-region", "1:inf"},
       "--loop-region needs START:END in seconds, not \"1:inf\""},
      {{Sweep, "--loop-region", "2:1"}, "--loop-region needs an END after its START"},
      {{Sweep, "--loop-region", "1:1.01"}, "--loop-region must be at least 24 ms long"},
  };
  TestWaveOut Device;
  for (const TCase& C : Cases) {
    const TRun Run = Play(C.Args, Device);
    EXPECT_EQ(Run.Status, 2) << C.Message;
    EXPECT_EQ(Run.Err, "quellora-cli: play: " + C.Message + " (see quellora-cli play --help)\n");
    EXPECT_EQ(Run.Out, "");
  }
  EXPECT_EQ(Device.stats().opens, 0);
}

TEST(PlayCommand, ReportsFailuresOnOneLineNamingTheFile) {
  TestWaveOut Device;
  const std::string Missing = QUELLORA_TEST_DATA "/play_missing.crv";
  TRun Run = Play({Missing}, Device);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err.rfind("quellora-cli: " + Missing + ": ", 0), 0u) << Run.Err;
  EXPECT_EQ(std::count(Run.Err.begin(), Run.Err.end(), '\n'), 1);

  Run = Play({NoFilters, "--duration", "1"}, Device);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err,
            "quellora-cli: " + NoFilters + ": the document has no filters, so it plays nothing\n");

  Run = Play({Sweep, "--start", "3"}, Device);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err,
            "quellora-cli: " + Sweep +
                ": the document ends at 3s, so nothing plays from 3s on; give --duration\n");
  EXPECT_EQ(Device.stats().opens, 0);
}

TEST(PlayCommand, FailsWithoutADeviceOrWhenItWillNotOpen) {
  TestWaveOut Missing(TestWaveOut::Fault::NoDevice);
  TRun Run = Play({Sweep, "--duration", "1"}, Missing);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err, "quellora-cli: no audio output device\n");

  TestWaveOut Broken(TestWaveOut::Fault::OpenFails);
  Run = Play({Sweep, "--duration", "1"}, Broken);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err,
            "quellora-cli: the audio output device could not be opened: Device unavailable\n");
}

// --device picks the device; one that is not there, or a stream that ends
// while playing, is reported with the device's reason.
TEST(PlayCommand, PlaysOnTheNamedDeviceAndSaysWhyOneFailed) {
  TestWaveOut Device;
  Device.startClock(50.0);
  TRun Run = Play({Sweep, "--duration", "0.2", "--device", "Test: Second output"}, Device);
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(Device.openedDevice(), "Test: Second output");

  Run = Play({Sweep, "--duration", "0.2", "--device", "Third output"}, Device);
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err, "quellora-cli: the audio output device could not be opened: no output "
                     "device named \"Third output\"\n");

  Run = Play({Sweep, "--device", ""}, Device);
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Err, "quellora-cli: play: --device needs a device name (see quellora-cli play "
                     "--help)\n");
  Device.stopClock();

  TestWaveOut Vanishing;
  Vanishing.startClock(1.0);
  std::thread Unplug([&Vanishing] {
    Vanishing.waitFor([](const TestWaveOut::Stats& S) { return S.writes >= 2; });
    Vanishing.endStream("Device disconnected");
  });
  Run = Play({Sweep}, Vanishing);
  Unplug.join();
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Err, "quellora-cli: the audio output stopped: Device disconnected\n");
}

TEST(DevicesCommand, ListsTheOutputDevicesWithTheDefaultMarked) {
  TestWaveOut Device;
  std::ostringstream Out, Err;
  EXPECT_EQ(runDevices({}, Device, Out, Err), 0);
  EXPECT_EQ(Out.str(), "Test: Test output (44100 Hz) default\nTest: Second output (44100 Hz)\n");
  EXPECT_EQ(Err.str(), "");

  TestWaveOut none(TestWaveOut::Fault::NoDevice);
  std::ostringstream NoneOut;
  EXPECT_EQ(runDevices({}, none, NoneOut, Err), 0);
  EXPECT_EQ(NoneOut.str(), "no audio output device\n");

  std::ostringstream ExtraOut, ExtraErr;
  EXPECT_EQ(runDevices({"more"}, Device, ExtraOut, ExtraErr), 2);
  EXPECT_EQ(ExtraErr.str(),
            "quellora-cli: devices: unexpected argument \"more\" (see quellora-cli devices "
            "--help)\n");
}

} // namespace quellora
