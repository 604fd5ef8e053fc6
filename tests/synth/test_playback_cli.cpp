// quellora-cli play on the test wave output, its clock running faster than
// real time: what it plays, what it shows, and how it fails.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "cli/PlayCommand.h"
#include "curve/Snap.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "synth/Engine.h"
#include "synth/Playback.h"
#include "synth/SampleFormats.h"
#include "synth/audio/TestWaveOut.h"
#include "synth/forwarding_wave_out.h"

namespace quellora {

namespace {

// The macro has to expand to a string literal, since the file name is joined to it by literal
// concatenation. Several expectations below rest on the latest node being at 3 s, such as the
// UpToTheLatestNode case and the refusal to start at 3 s.
const std::string Sweep = QUELLORA_TEST_DATA "/play_sweep.crv"; // nodes from 0 s to 3 s
const std::string NoFilters = QUELLORA_TEST_DATA "/play_nofilters.crv";

// The status starts at -1, which no test expects: the command is checked for 0 on success, 1 on a
// failure and 2 on a usage error.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the command to its end on the calling thread. The device stays with the caller and the
// command gets only a ForwardingOut to it, so a test can still read what was played and the stats
// afterwards. Since the call blocks, a test that plays sound must start the device's clock first,
// and anything that has to happen during playback needs another thread.
CliRun play(const std::vector<std::string>& args, TestWaveOut& device, bool terminal = false) {
  std::ostringstream out, err;
  CliRun run;
  run.status = runPlay(args, std::make_unique<ForwardingOut>(device), out, err, terminal);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// What quellora-cli render writes for the document from Start.
std::vector<std::int16_t> rendered(const std::string& path, double start, std::size_t frames) {
  // The document is opened afresh from disk, so the reference shares no state with the one the
  // command loads.
  Document doc;
  doc.open(path);
  DocumentRenderer renderer(doc, start);
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(RenderBufferFrames * 2);
  // The renderer only hands out whole buffers, so the loop may overshoot and the resize below cuts
  // the surplus. Samples are interleaved left and right, hence two per frame throughout.
  while (out.size() < frames * 2) {
    renderer.nextBuffer(buffer.data());
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  out.resize(frames * 2);
  return out;
}

// The caller must make sure that samples holds at least fromFrame frames, or the start iterator
// lies past the end; the tests assert the size first. If nothing follows fromFrame the result is
// true.
bool isSilent(const std::vector<std::int16_t>& samples, std::size_t fromFrame) {
  return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(fromFrame * 2), samples.end(),
                     [](std::int16_t s) { return s == 0; });
}

struct PlayCase {
  const char* name;
  std::vector<std::string> args;
  // The start after snapping, not the one typed in args, because the reference is rendered from
  // it: --start=1.234 is expected as 1.25.
  double start;
  // The length of the sound in frames at 44100 Hz: 0.7 s gives 30870, and 2.2 s up to the node at
  // 3 s gives 35280.
  std::size_t soundFrames;
  std::string shown; // what a log (not a terminal) shows
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlayCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlayCase& c, std::ostream* out) {
  *out << "play";
  for (const std::string& arg : c.args)
    *out << ' ' << arg;
}

class PlayCommandPlays : public ::testing::TestWithParam<PlayCase> {};

} // namespace

// The shown text is the start, the whole seconds passed on the way and the end, to one decimal at
// most. From 0.5 s for 2 s that is 0.5, 1, 2 and 2.5; from 1.25 s for 0.7 s the end at 1.95 s
// reads 2s. The names returned by the lambda become part of the test names, so they must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Durations, PlayCommandPlays,
    ::testing::Values(
        PlayCase{"StartAndDuration",
                 {Sweep, "--start", "0.5", "--duration", "2"},
                 0.5,
                 88200,
                 "0.5s\n1s\n2s\n2.5s\n"},
        // The start snaps to 0.05 s; the duration counts from there.
        PlayCase{
            "SnappedStart", {"--duration=0.7", Sweep, "--start=1.234"}, 1.25, 30870, "1.2s\n2s\n"},
        // Without a duration: up to the document's latest node, at 3 s.
        PlayCase{"UpToTheLatestNode", {Sweep, "--start", "2.2"}, 2.2, 35280, "2.2s\n3s\n"},
        // A loop region the playback starts past does not act.
        PlayCase{"PastTheLoopRegion",
                 {Sweep, "--start", "2.2", "--loop-region", "1:2"},
                 2.2,
                 35280,
                 "2.2s\n3s\n"}),
    [](const ::testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_P(PlayCommandPlays, PlaysWhatRenderWritesThenSilence) {
  const PlayCase c = GetParam();
  TestWaveOut device;
  device.startClock(8.0);
  const CliRun run = play(c.args, device);
  device.stopClock();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, c.shown);

  const std::vector<std::int16_t> played = device.played();
  // This has to be an ASSERT: the comparison and the silence check below index into played by
  // soundFrames and would read past a shorter recording.
  ASSERT_GE(played.size(), c.soundFrames * 2);
  const std::vector<std::int16_t> expected = rendered(Sweep, c.start, c.soundFrames);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
  EXPECT_TRUE(isSilent(played, c.soundFrames));
  EXPECT_FALSE(device.stats().isOpen);
}

// A document's source colour and width are played as render writes them.
TEST(PlayCommand, PlaysTheDocumentsSource) {
  // The process id keeps test processes running at the same time from writing each other's file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quellora-pink-" + std::to_string(getpid()) + ".crv"))
                               .string();
  Document doc;
  doc.open(Sweep);
  doc.setSource({SourceColor::Pink, 0.5});
  doc.save(path);
  TestWaveOut device;
  device.startClock(8.0);
  const CliRun run = play({path, "--duration", "0.5"}, device);
  device.stopClock();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::int16_t> played = device.played();
  const std::vector<std::int16_t> expected = rendered(path, 0.0, 22050);
  // Removed only after both the command and the reference render have read it, and before the
  // ASSERT, which would leave the test early and the file behind.
  std::filesystem::remove(path);
  ASSERT_GE(played.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin()));
  // Guards against an empty success: if saving lost the source, playback and reference would still
  // agree with each other, but both would equal the unchanged document.
  EXPECT_NE(expected, rendered(Sweep, 0.0, 22050));
}

// With a loop region the first pass is what render writes; at the region's
// end the sound goes back to its start, the time shown stays inside it, and
// the duration counts the sound heard however often it looped.
TEST(PlayCommand, LoopRegionRepeatsAndTheDurationCountsTheSound) {
  TestWaveOut device;
  device.startClock(8.0);
  const CliRun run =
      play({Sweep, "--start", "0.5", "--duration", "1", "--loop-region", "0.5:0.9"}, device);
  device.stopClock();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind("0.5s\n", 0), 0u) << run.out;
  // Cuts out the last line. The search starts at size - 2 to skip the final newline: in
  // "0.5s\n0.7s\n", of size 10, it finds the newline at 4 and the text from 5 on is "0.7s\n". With
  // a single line rfind gives npos, and adding 1 wraps it to 0, the whole text. stod then stops at
  // the "s".
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  EXPECT_LE(std::stod(last), 0.9) << run.out;

  constexpr std::size_t pass = 17640; // 0.4 s
  const std::vector<std::int16_t> played = device.played();
  ASSERT_GE(played.size(), 44100u * 2);
  // Renders 1000 frames beyond the region's end, the sound that would follow if playback did not
  // loop. The second comparison below needs them to differ from what was played.
  const std::vector<std::int16_t> expected = rendered(Sweep, 0.5, pass + 1000);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 2 * pass, played.begin()));
  EXPECT_FALSE(std::equal(expected.begin() + 2 * pass, expected.end(), played.begin() + 2 * pass))
      << "the sound goes back to the region's start";
  // The duration of 1 s is 44100 frames, two and a half passes of the region, so the sound must
  // end in the middle of the third pass.
  EXPECT_TRUE(isSilent(played, 44100));
}

// Playback of an unedited document from T is what render --start T writes,
// sample for sample, with the device asking for random buffers of 1 to 4096
// frames, at 44.1 and at 48 kHz: in 16 bits through the device, and in
// float (what render --bits 32f writes) from the engine's float entry.
TEST(PlaybackExactness, PlaysWhatRenderWritesInAnyBufferSizes) {
  struct Case {
    double rate;
    double start;
  };
  // This is 3 s at 44.1 kHz but about 2.76 s at 48 kHz. The last case starts at 2 s and so runs on
  // past the latest node, which is why the engine is started with NoEnd.
  constexpr std::size_t frames = 3 * 44100;
  for (const Case c :
       {Case{44100.0, 0.0}, Case{44100.0, 0.85}, Case{48000.0, 0.35}, Case{48000.0, 2.0}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz from " << c.start);
    // The engine and the reference renderers work on separate documents, so neither can affect the
    // other's filters.
    Document doc, refDoc;
    doc.open(Sweep);
    refDoc.open(Sweep);
    DocumentRenderer renderer(refDoc, c.start, static_cast<int>(c.rate));
    std::vector<double> values(2 * frames);
    renderer.nextValues(values.data(), static_cast<int>(frames), ValueRange::Headroom);
    // A second renderer is needed because the first has already moved on through all the frames.
    // Its values are kept as doubles for the float comparison at the end.
    DocumentRenderer renderer16(refDoc, c.start, static_cast<int>(c.rate));
    std::vector<std::int16_t> want;
    std::vector<std::int16_t> buffer(RenderBufferFrames * 2);
    while (want.size() < 2 * frames) {
      renderer16.nextBuffer(buffer.data());
      want.insert(want.end(), buffer.begin(), buffer.end());
    }
    want.resize(2 * frames);

    auto out = std::make_unique<TestWaveOut>(TestWaveOut::Fault::None, c.rate);
    // Taken before the move: the object stays where it is, but it now belongs to the engine, so
    // the reference must not be used once the engine is gone.
    TestWaveOut& device = *out;
    PlayEngine engine(std::move(out));
    // The same start time and the same noise state as the reference are what make a
    // sample-for-sample match possible.
    engine.start(snapTime(c.start), doc.filters(), doc.ampFilter(), PlayEngine::NoEnd,
                 NoiseStartState, doc.source());
    // The seed comes from the case, such as 50000 for 48000 Hz from 2 s, so a failing run of sizes
    // can be repeated.
    std::mt19937 random(static_cast<unsigned>(c.rate + 1000 * c.start));
    std::uniform_int_distribution<int> size(1, 4096);
    while (device.playedFrames() < frames)
      device.pull(size(random));
    std::vector<std::int16_t> played = device.played();
    // The last pull may go up to 4095 frames past the wanted length.
    played.resize(2 * frames);
    EXPECT_EQ(played, want);
    engine.stop();

    SnapshotBuilder builder;
    // These are plain pointers to filters the document owns, so the document must outlive their
    // use.
    std::vector<const Filter*> heard;
    for (const auto& f : doc.filters())
      heard.push_back(f.get());
    Engine floats(c.rate);
    floats.start(builder.build(heard, doc.ampFilter(), doc.source()), snapTime(c.start),
                 NoiseStartState);
    std::vector<float> left(frames), right(frames);
    for (std::size_t done = 0; done < frames;) {
      // The size is capped by what is left, so the last call does not write past the end of left
      // and right.
      const int n = static_cast<int>(std::min<std::size_t>(frames - done, size(random)));
      floats.process(left.data() + done, right.data() + done, n);
      done += static_cast<std::size_t>(n);
    }
    // Counted and checked once, so a mismatch reports one number instead of flooding the log with
    // a line per sample. A frame counts once even if both channels differ.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frames; ++i)
      differing += left[i] != quantiseSampleFloat(values[2 * i]) ||
                   right[i] != quantiseSampleFloat(values[2 * i + 1]);
    EXPECT_EQ(differing, 0u);
  }
}

TEST(PlayCommand, OnATerminalRewritesTheTimeInPlace) {
  TestWaveOut device;
  device.startClock(8.0);
  const CliRun run = play({Sweep, "--duration", "1.5"}, device, true);
  device.stopClock();
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can match only at the very start, so this is a prefix test. The escape
  // sequence clears the rest of the line, so a shorter time leaves nothing of a longer one behind.
  EXPECT_EQ(run.out.rfind("\r0\x1b[K", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\r1.5s\x1b[K\n"), std::string::npos) << "ends on the full time";
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
}

TEST(PlayCommand, PrintsHelp) {
  TestWaveOut device;
  for (const char* flag : {"--help", "-h"}) {
    const CliRun run = play({flag}, device);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: quellora-cli play DOCUMENT [--start SECONDS] "
                            "[--duration SECONDS]\n",
                            0),
              0u);
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(device.stats().opens, 0);
}

TEST(PlayCommand, ReportsUsageErrorsOnOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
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
  // One device serves all the cases, so the single check after the loop shows that none of them
  // opened it.
  TestWaveOut device;
  for (const Case& c : cases) {
    const CliRun run = play(c.args, device);
    EXPECT_EQ(run.status, 2) << c.message;
    EXPECT_EQ(run.err, "quellora-cli: play: " + c.message + " (see quellora-cli play --help)\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(device.stats().opens, 0);
}

TEST(PlayCommand, ReportsFailuresOnOneLineNamingTheFile) {
  TestWaveOut device;
  const std::string missing = QUELLORA_TEST_DATA "/play_missing.crv";
  CliRun run = play({missing}, device);
  EXPECT_EQ(run.status, 1);
  // Only the start of the message and its single newline are checked; the reason after the file
  // name is left open.
  EXPECT_EQ(run.err.rfind("quellora-cli: " + missing + ": ", 0), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);

  // A duration is given so that the missing filters, not the document's length, are what stops the
  // command.
  run = play({NoFilters, "--duration", "1"}, device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quellora-cli: " + NoFilters + ": the document has no filters, so it plays nothing\n");

  run = play({Sweep, "--start", "3"}, device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quellora-cli: " + Sweep +
                ": the document ends at 3s, so nothing plays from 3s on; give --duration\n");
  EXPECT_EQ(device.stats().opens, 0);
}

TEST(PlayCommand, FailsWithoutADeviceOrWhenItWillNotOpen) {
  TestWaveOut missing(TestWaveOut::Fault::NoDevice);
  CliRun run = play({Sweep, "--duration", "1"}, missing);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quellora-cli: no audio output device\n");

  TestWaveOut broken(TestWaveOut::Fault::OpenFails);
  run = play({Sweep, "--duration", "1"}, broken);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quellora-cli: the audio output device could not be opened: Device unavailable\n");
}

// --device picks the device; one that is not there, or a stream that ends
// while playing, is reported with the device's reason.
TEST(PlayCommand, PlaysOnTheNamedDeviceAndSaysWhyOneFailed) {
  TestWaveOut device;
  device.startClock(50.0);
  CliRun run = play({Sweep, "--duration", "0.2", "--device", "Test: Second output"}, device);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(device.openedDevice(), "Test: Second output");

  // An unknown name only fails when the device is opened, so it counts as a failure with status 1.
  // The empty name below is rejected as a usage error with status 2.
  run = play({Sweep, "--duration", "0.2", "--device", "Third output"}, device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quellora-cli: the audio output device could not be opened: no output "
                     "device named \"Third output\"\n");

  run = play({Sweep, "--device", ""}, device);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "quellora-cli: play: --device needs a device name (see quellora-cli play "
                     "--help)\n");
  device.stopClock();

  TestWaveOut vanishing;
  vanishing.startClock(1.0);
  // play blocks until the command ends, so the stream has to be ended from another thread. Waiting
  // for two callbacks makes sure that it was running by then, so the failure is reported as a stop
  // and not as a failed open.
  std::thread unplug([&vanishing] {
    vanishing.waitFor([](const TestWaveOut::Stats& s) { return s.callbacks >= 2; });
    vanishing.endStream("Device disconnected");
  });
  run = play({Sweep}, vanishing);
  // The thread uses vanishing by reference and must be finished before that goes out of scope; a
  // thread destroyed while still joinable would also terminate the program.
  unplug.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quellora-cli: the audio output stopped: Device disconnected\n");
}

TEST(DevicesCommand, ListsTheOutputDevicesWithTheDefaultMarked) {
  TestWaveOut device;
  std::ostringstream out, err;
  EXPECT_EQ(runDevices({}, device, out, err), 0);
  EXPECT_EQ(out.str(), "Test: Test output (44100 Hz) default\nTest: Second output (44100 Hz)\n");
  EXPECT_EQ(err.str(), "");

  TestWaveOut none(TestWaveOut::Fault::NoDevice);
  std::ostringstream noneOut;
  // Having no device is a normal answer here, with status 0 and the text on the output stream,
  // whereas play treats it as a failure.
  EXPECT_EQ(runDevices({}, none, noneOut, err), 0);
  EXPECT_EQ(noneOut.str(), "no audio output device\n");

  std::ostringstream extraOut, extraErr;
  EXPECT_EQ(runDevices({"more"}, device, extraOut, extraErr), 2);
  EXPECT_EQ(extraErr.str(),
            "quellora-cli: devices: unexpected argument \"more\" (see quellora-cli devices "
            "--help)\n");
}

} // namespace quellora
