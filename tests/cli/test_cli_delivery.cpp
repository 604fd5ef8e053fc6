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
#include "cli_run.h"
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

// A low-passed noise with a moving level, nodes from 0 s to 1 s.
std::string saveDocument(const TempDir& dir) {
  Document doc;
  doc.addFilter();
  doc.setFilterType(0, FilterType::LowPass);
  // The frequency curve and the level curve both end at 1 s, and the curve at the next line has a
  // single node and so no span of its own. That gives the design one period of 1 s, which the loop
  // test below counts on when it expects 44100 frames.
  addPoints(doc.filter(0).curve(0), {{0, 1000}, {1, 4000}});
  addPoints(doc.filter(0).curve(1), {{0, 50}});
  addPoints(doc.ampCurve(), {{0, 0}, {1, -6}});
  // The document lies in the same folder as the renders, so a folder count of 1 in the tests below
  // means that nothing but doc.crv is there.
  const std::string path = dir.file("doc.crv");
  doc.save(path);
  return path;
}

// The texts are matched as they are printed, spaces and line breaks included: the entry with
// "seed", a line break and 25 spaces before "0x" fails as soon as that paragraph of the help is
// wrapped or indented differently.
TEST(DeliveryCommand, RenderHelpDocumentsEveryOptionWithDeliveryExamples) {
  const CliRun r = runCli(runRender, {"--help"});
  EXPECT_EQ(r.status, ExitSuccess);
  for (const char* option : {"--output",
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
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Each case adds one bad request to an otherwise valid one-second render, then checks the exit
// status and a part of the message. The folder is counted once at the end, so a file left by any
// case fails the test.
TEST(DeliveryCommand, RefusesImpossibleRequestsWithoutWritingAFile) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
    // A fragment looked for in the error text. Where several cases break the same option, one
    // holds the full wording and the others may hold just the option's name.
    const char* says;
  };
  const Case cases[] = {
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
  TempDir dir;
  const std::string doc = saveDocument(dir);
  for (const Case& c : cases) {
    // The one-second duration is part of the cases: "--loop 2" is refused because a cross-fade of
    // 2 s does not fit into a render of 1 s.
    CliArgs args = {doc, "-o", dir.file(c.name), "--duration", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = runCli(runRender, args);
    EXPECT_EQ(r.status, ExitUsage) << c.options[0] << ' ' << c.options[1];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // The one entry is doc.crv. An output that was opened before its options were checked would make
  // it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The options are written as --name=value here, one argument each, while the other tests pass name
// and value apart, so both spellings get parsed.
TEST(DeliveryCommand, StreamRefusesWhatNeedsTheWholeRender) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  for (const char* option : {"--normalize=peak:-1", "--loop=0.1", "--variations=2"}) {
    const CliRun r = runCli(runRender, {doc, "-o", "-", "--duration", "1", option});
    EXPECT_EQ(r.status, ExitUsage) << option;
    // With "-o -" the standard output is the sound itself, so a refusal must leave it empty and
    // speak through the exit status and the error output.
    EXPECT_EQ(r.out, "");
  }
}

TEST(DeliveryCommand, StreamFollowsRateAndBits) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliRun stream =
      runCli(runRender, {doc, "-o", "-", "--duration", "0.25", "--rate", "48000", "--bits", "24"});
  ASSERT_EQ(stream.status, ExitSuccess) << stream.err;
  // 0.25 s at 48000 Hz is 12000 frames; a frame is two channels of 3 bytes, so 72000 bytes follow
  // the 44-byte WAV header.
  ASSERT_EQ(stream.out.size(), 44u + 12000 * 6);
  // Bytes 24 to 27 of the header hold the sample rate, low byte first: 0xBB80 is 48000. The length
  // 4 is given because the literal contains zero bytes, at which a plain string constructor would
  // stop.
  EXPECT_EQ(stream.out.substr(24, 4), std::string("\x80\xBB\x00\x00", 4)); // 48000
  // The low byte of the header's bits per sample.
  EXPECT_EQ(stream.out[34], 24);
  // The same samples as a file.
  ASSERT_EQ(runCli(runRender, {doc, "-o", dir.file("s.wav"), "--duration", "0.25", "--rate",
                               "48000", "--bits", "24"})
                .status,
            ExitSuccess);
  SF_INFO info{};
  SNDFILE* file = sf_open(dir.file("s.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  // sf_open has filled in the frame count; a frame is two samples, left and right in turn.
  std::vector<int> samples(static_cast<std::size_t>(info.frames * 2));
  sf_readf_int(file, samples.data(), info.frames);
  sf_close(file);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The index counts samples, not frames, so each step is 3 bytes past the header. The bytes are
    // read as unsigned because a plain char may be negative and would spill its sign into the
    // higher bits.
    const auto* p = reinterpret_cast<const unsigned char*>(stream.out.data() + 44 + 3 * i);
    // libsndfile hands out 24-bit samples in the upper three bytes of an int, so the streamed
    // bytes are put there too: the bytes 01 00 00, a sample of 1, become 256.
    const int streamed = static_cast<int>((p[0] << 8) | (p[1] << 16) | (p[2] << 24));
    ASSERT_EQ(streamed, samples[i]) << i;
  }
}

// The same document is levelled to two targets. The first is reached and leaves the error output
// empty; the second would push the true peak over -1 dBTP, so the gain is held back and a note
// says which loudness was reached.
TEST(DeliveryCommand, LevelReportAndTheTruePeakNote) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliRun quiet = runCli(runRender, {doc, "-o", dir.file("q.wav"), "--normalize", "lufs:-23"});
  ASSERT_EQ(quiet.status, ExitSuccess) << quiet.err;
  // Searching backwards from position 0 can match at the very start alone, so this checks how the
  // line begins and leaves the measured peak open.
  EXPECT_EQ(quiet.out.rfind(dir.file("q.wav") + ": -23.0 LUFS, sample peak ", 0), 0u) << quiet.out;
  EXPECT_EQ(quiet.err, "");
  const CliRun loud = runCli(runRender, {doc, "-o", dir.file("l.wav"), "--normalize", "lufs:-3"});
  ASSERT_EQ(loud.status, ExitSuccess) << loud.err;
  // The note goes to the error output although the render succeeded, so it does not mix with the
  // report on the standard output.
  EXPECT_NE(loud.err.find("lowered to keep -1.0 dBTP, loudness reached "), std::string::npos)
      << loud.err;
  EXPECT_NE(loud.out.find("true peak -1.0 dBTP"), std::string::npos) << loud.out;
}

TEST(DeliveryCommand, VariationsAreNumberedFiles) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliRun r = runCli(runRender, {doc, "-o", dir.file("v.flac"), "--variations", "3", "--jobs",
                                      "2", "--duration", "0.2", "--seed", "9"});
  ASSERT_EQ(r.status, ExitSuccess) << r.err;
  std::vector<std::vector<short>> sounds;
  for (const char* name : {"v-1.flac", "v-2.flac", "v-3.flac"}) {
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.file(name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << name;
    // 0.2 s at the default 44100 Hz is 8820 frames.
    EXPECT_EQ(info.frames, 8820);
    // Adds a vector already sized for both channels, which the next call fills.
    sounds.emplace_back(static_cast<std::size_t>(info.frames * 2));
    sf_readf_short(file, sounds.back().data(), info.frames);
    sf_close(file);
  }
  // The seed in hexadecimal names the same state.
  ASSERT_EQ(runCli(runRender, {doc, "-o", dir.file("h.flac"), "--variations", "1", "--duration",
                               "0.2", "--seed", "0x9"})
                .status,
            ExitSuccess);
  SF_INFO info{};
  SNDFILE* file = sf_open(dir.file("h-1.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<short> hex(static_cast<std::size_t>(info.frames * 2));
  sf_readf_short(file, hex.data(), info.frames);
  sf_close(file);
  // h-1 comes from a set of one and v-1 from a set of three made by two jobs. Their equality also
  // shows that a variation depends on the seed and its number, not on the size of the set or on
  // the jobs.
  EXPECT_EQ(hex, sounds[0]);
  EXPECT_NE(sounds[0], sounds[1]);
  EXPECT_NE(sounds[1], sounds[2]);
  // The name given with -o is a pattern for a set: v.flac turns into v-1.flac and so on, and no
  // file has the bare name.
  EXPECT_FALSE(fs::exists(dir.file("v.flac")));
}

// Each file of a set is printed with its seed, which renders that file
// alone, byte for byte, also with its curves varied; a later part of the
// set (--first) writes the same files; -q prints nothing; a level report
// follows the seed.
TEST(DeliveryCommand, VariationsPrintTheSeedThatRendersEachAlone) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliArgs common = {
      doc, "--duration", "0.3", "--seed", "9", "--vary", "time:5%,level:2dB,freq:10%"};
  // Adds the output and then the extra options behind the common ones. The order matters where an
  // option comes twice, as --seed does below: the later one has to win.
  const auto render = [&](const std::string& out, CliArgs more) {
    CliArgs args = common;
    args.push_back("-o");
    args.push_back(dir.file(out));
    args.insert(args.end(), more.begin(), more.end());
    return runCli(runRender, args);
  };
  const CliRun set = render("v.wav", {"--variations", "3", "--jobs", "3"});
  ASSERT_EQ(set.status, ExitSuccess) << set.err;
  // The lines are expected in the order of the numbers, although three jobs may finish their files
  // in any order.
  std::string lines;
  for (int k = 1; k <= 3; ++k)
    lines += dir.file("v-" + std::to_string(k) + ".wav") + ": seed " +
             seedHexText(variationNoiseState(9, static_cast<std::uint32_t>(k))) + "\n";
  EXPECT_EQ(set.out, lines);
  // Ten characters are "0x" and eight hexadecimal digits, the full width of a 32-bit state.
  EXPECT_EQ(seedHexText(variationNoiseState(9, 1)).size(), 10u);

  // The common options already hold "--seed 9", and this second --seed replaces it. Without
  // --variations the value is used as the generator state itself, so it must be the state of
  // variation 2 and not the seed it was derived from.
  const CliRun one = render("one.wav", {"--seed", seedHexText(variationNoiseState(9, 2))});
  ASSERT_EQ(one.status, ExitSuccess) << one.err;
  // A single render without a level report prints nothing; the seed lines belong to sets.
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(readWholeFile(dir.file("one.wav")), readWholeFile(dir.file("v-2.wav")));
  // The seed alone, without the variation, is another sound.
  ASSERT_EQ(runCli(runRender, {doc, "--duration", "0.3", "-o", dir.file("plain.wav"), "--seed",
                               seedHexText(variationNoiseState(9, 2))})
                .status,
            ExitSuccess);
  EXPECT_NE(readWholeFile(dir.file("plain.wav")), readWholeFile(dir.file("v-2.wav")));

  // --first 2 of --variations 3 writes the numbers 2 and 3: the count names the end of the whole
  // set, not how many files this run makes. It runs with one job against the three used for v, so
  // the number of jobs must not change the bytes.
  const CliRun part = render("p.wav", {"--variations", "3", "--first", "2", "--jobs", "1"});
  ASSERT_EQ(part.status, ExitSuccess) << part.err;
  EXPECT_FALSE(fs::exists(dir.file("p-1.wav")));
  for (const char* k : {"2", "3"})
    EXPECT_EQ(readWholeFile(dir.file(std::string("p-") + k + ".wav")),
              readWholeFile(dir.file(std::string("v-") + k + ".wav")));
  // Checks the whole first line and the start of the second, which also proves that no line for
  // p-1 comes before them.
  EXPECT_EQ(part.out.rfind(dir.file("p-2.wav") + ": seed " +
                               seedHexText(variationNoiseState(9, 2)) + "\n" + dir.file("p-3.wav") +
                               ": seed ",
                           0),
            0u)
      << part.out;

  EXPECT_EQ(render("q.wav", {"--variations", "2", "-q"}).out, "");
  const CliRun levelled = render("l.wav", {"--variations", "2", "--normalize", "peak:-1"});
  ASSERT_EQ(levelled.status, ExitSuccess) << levelled.err;
  // The seed line of l-2 must be followed directly by its level line, so the two lines of one file
  // may not be separated by those of another.
  const std::string second = dir.file("l-2.wav") + ": seed " +
                             seedHexText(variationNoiseState(9, 2)) + "\n" + dir.file("l-2.wav") +
                             ": ";
  EXPECT_NE(levelled.out.find(second), std::string::npos) << levelled.out;

  // A stream with the same seed and variation is the same sound.
  const CliRun stream =
      runCli(runRender, {doc, "--duration", "0.3", "--seed", seedHexText(variationNoiseState(9, 2)),
                         "--vary", "time:5%,level:2dB,freq:10%", "-o", "-"});
  ASSERT_EQ(stream.status, ExitSuccess) << stream.err;
  // The comparison includes the header, so the stream has to announce the same sizes as the
  // finished file.
  EXPECT_EQ(stream.out, readWholeFile(dir.file("v-2.wav")));
}

// No --duration is given, so the length has to come from the document. The cross-fade of 0.1 s
// does not change it: 1 s at 44100 Hz stays 44100 frames.
TEST(DeliveryCommand, LoopOfACyclicDocumentDefaultsToOnePeriod) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  ASSERT_EQ(
      runCli(runRender, {doc, "-o", dir.file("p.wav"), "--start", "0", "--loop", "0.1"}).status,
      ExitSuccess);
  SF_INFO info{};
  SNDFILE* file = sf_open(dir.file("p.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  EXPECT_EQ(info.frames, 44100); // the period: 0 s to 1 s
}

TEST(DeliveryCommand, InfoMeasuresLoudnessWithoutWriting) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliRun r = runCli(runInfo, {doc, "--loudness", "--duration", "2"});
  ASSERT_EQ(r.status, ExitSuccess) << r.err;
  // The minus sign is part of the text looked for, so the loudness must be a negative number; its
  // digits are left open.
  EXPECT_NE(r.out.find("Loudness: -"), std::string::npos) << r.out;
  for (const char* part : {" LUFS integrated, range ", " LU, sample peak ", " dBFS, true peak ",
                           " dBTP (2 s at 44100 Hz)"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
  // --duration belongs to the measurement, so without --loudness it is refused as wrong usage.
  EXPECT_EQ(runCli(runInfo, {doc, "--duration", "2"}).status, ExitUsage);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Runs quellora-cli with Args in a child process; its peak resident memory
// in KiB, or -1 when it failed.
long peakMemoryOf(const std::vector<std::string>& args) {
  const std::string program = std::string(QUELLORA_BIN_DIR) + "/quellora-cli";
  const pid_t child = fork();
  if (child == 0) {
    // execv takes pointers to non-const characters but does not write through them, hence the
    // casts. The pointers refer to strings of this function and its caller, which live until the
    // new program replaces the child.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output that the child
    // copied from the test program; the status 127 makes the parent return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas getrusage for all children would give the
  // largest of them and hide the difference between two runs.
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// A levelled one-hour loop is too long to hold: it is rendered twice, its
// end by a second renderer, and its memory stays that of a one-minute
// render.
TEST(DeliveryCommand, OneHourFloatRenderKeepsMemoryFlat) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const auto peak = [&](const char* duration) {
    // Both durations write h.wav, so the hour has to run last for the size checks below to see its
    // file.
    return peakMemoryOf({"render", doc, "-o", dir.file("h.wav"), "--rate", "8000", "--bits", "32f",
                         "--normalize", "peak:-1", "--loop", "30", "--duration", duration, "-q"});
  };
  const long minute = peak("60");
  const long hour = peak("3600");
  ASSERT_GT(minute, 0);
  ASSERT_GT(hour, 0);
  // The margin is 16 MiB, while the samples of the hour take about 220 MiB, so a render that held
  // them all would go far beyond it.
  EXPECT_LT(hour, minute + 16 * 1024) << "KiB: one minute " << minute << ", one hour " << hour;
  // 3600 s at 8000 frames a second, each of two channels with 4-byte floats: 230400000 bytes. The
  // next two checks allow less than 1024 bytes for the headers on top.
  const std::uintmax_t data = 3600ull * 8000 * 8;
  EXPECT_GE(fs::file_size(dir.file("h.wav")), data);
  EXPECT_LT(fs::file_size(dir.file("h.wav")), data + 1024);
}

// Runs the play command on a device that stays with the caller: the command owns just the
// forwarding wrapper, so what was played can still be read afterwards. The clock runs for the
// length of the call, which lets one device serve several calls.
CliRun play(const std::vector<std::string>& args, TestWaveOut& device) {
  std::ostringstream out, err;
  CliRun r;
  device.startClock(8.0);
  r.status = runPlay(args, std::make_unique<ForwardingOut>(device), out, err, false);
  device.stopClock();
  r.out = out.str();
  r.err = err.str();
  return r;
}

TEST(DeliveryCommand, PlayAtTheRateAskedFor) {
  TempDir dir;
  const std::string path = saveDocument(dir);
  // A device that refuses 44100 Hz plays its own 48000 Hz.
  TestWaveOut refusing(TestWaveOut::Fault::RefusesRate);
  const CliRun played = play({path, "--rate", "48000", "--duration", "0.5"}, refusing);
  ASSERT_EQ(played.status, ExitSuccess) << played.err;
  Document doc;
  doc.open(path);
  DocumentRenderer renderer(doc, 0.0, 48000);
  std::vector<std::int16_t> want(RenderBufferFrames * 2);
  // One buffer rendered straight from the document, from 0 s at 48000 Hz, is what the device must
  // have heard first.
  renderer.nextBuffer(want.data());
  const std::vector<std::int16_t> heard = refusing.played();
  // Has to stop the test when too little was played, because std::equal below reads as many
  // samples from heard as want holds.
  ASSERT_GE(heard.size(), want.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), heard.begin()));

  // A device at 44100 Hz cannot play 48000 Hz: said, not played wrongly.
  TestWaveOut plain;
  const CliRun refused = play({path, "--rate", "48000", "--duration", "0.5"}, plain);
  // 48000 is a valid value for --rate, so this is a failure of playing and not wrong usage.
  // 1000000, tried below on the same device, is out of range and ends as wrong usage.
  EXPECT_EQ(refused.status, ExitFailure);
  EXPECT_NE(refused.err.find("plays 44100 Hz, not the 48000 Hz asked for"), std::string::npos)
      << refused.err;
  EXPECT_EQ(play({path, "--rate", "1000000"}, plain).status, ExitUsage);
}

} // namespace

} // namespace quellora
