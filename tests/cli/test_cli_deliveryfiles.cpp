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
#include "cli_run.h"
#include "curve/curve_helpers.h"
#include "doc/Document.h"
#include "doc/DocumentFile.h"
#include "doc/RenderFile.h"
#include "doc/doc_test_support.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

CliRun render(const CliArgs& args) {
  return runCli(runRender, args);
}

// An environment variable set (or unset, for nothing) for a scope.
class Environment {
public:
  // Remembers the old value before changing it. A null value removes the variable, while an empty
  // string sets it to nothing; the tests of SOURCE_DATE_EPOCH need both.
  Environment(const char* name, const char* value) : m_name(name) {
    // The text is copied into m_old because the pointer from getenv may no longer be valid after
    // setenv or unsetenv.
    if (const char* old = std::getenv(name))
      m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Puts back the state found by the constructor. A variable that did not exist is removed again
  // rather than left empty, so later tests in the same process see no difference.
  ~Environment() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }
  // A copy would restore the variable a second time, at the end of its own scope.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

private:
  // Kept as a pointer and used again by the destructor, so the name must outlive the object; the
  // tests pass literals.
  const char* m_name;
  // Empty when the variable did not exist, which differs from existing with an empty value.
  std::optional<std::string> m_old;
};

// A low-passed noise with some stereo width (so that left and right
// differ), its curves repeating every Period seconds.
std::string saveDocument(const TempDir& dir, double period = 1.0,
                         const std::string& name = "doc.crv") {
  Document doc;
  doc.addFilter();
  doc.setFilterType(0, FilterType::LowPass);
  // This curve and the level curve end at the same time, and the one between them has a single
  // node, so the design has exactly one period.
  addPoints(doc.filter(0).curve(0), {{0, 1000}, {period, 4000}});
  addPoints(doc.filter(0).curve(1), {{0, 50}});
  addPoints(doc.ampCurve(), {{0, 0}, {period, -6}});
  doc.setSource({SourceColor::White, 0.7});
  const std::string path = dir.file(name);
  doc.save(path);
  return path;
}

// The content of a sound file as read back. One of the two vectors is filled, depending on the
// file's sample type, and the other stays empty.
struct Sound {
  SF_INFO info{};
  std::vector<int> ints;     // PCM as libsndfile scales it to int
  std::vector<float> floats; // float files
};

// Reads a whole file. One that cannot be opened fails the test and gives an empty Sound, whose
// zero channels and frames the caller's checks can still read; ASSERT macros cannot be used in a
// function that returns a value.
Sound readSound(const std::string& path) {
  Sound s;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &s.info);
  EXPECT_NE(file, nullptr) << path;
  if (!file)
    return s;
  const auto samples = static_cast<std::size_t>(s.info.frames * s.info.channels);
  // Masks out the container, leaving the sample type. Everything but 32-bit float is read as int,
  // Ogg and Opus included.
  if ((s.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT) {
    s.floats.resize(samples);
    sf_readf_float(file, s.floats.data(), s.info.frames);
  } else {
    s.ints.resize(samples);
    sf_readf_int(file, s.ints.data(), s.info.frames);
  }
  sf_close(file);
  return s;
}

// Channel C (0: left) of interleaved stereo samples.
template <class T> std::vector<T> channelOf(const std::vector<T>& stereo, std::size_t c) {
  // Takes every second sample from C on: of L0 R0 L1 R1, channel 0 is L0 L1 and channel 1 is R0
  // R1. An empty input gives an empty channel.
  std::vector<T> channel;
  for (std::size_t i = c; i < stereo.size(); i += 2)
    channel.push_back(stereo[i]);
  return channel;
}

// Gives nothing both for a file that cannot be opened and for one without the chunk, so callers
// check the result before reading fields.
std::optional<SF_BROADCAST_INFO> broadcastOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file)
    return std::nullopt;
  SF_BROADCAST_INFO chunk{};
  const bool has = sf_command(file, SFC_GET_BROADCAST_INFO, &chunk, sizeof(chunk)) == SF_TRUE;
  sf_close(file);
  return has ? std::optional(chunk) : std::nullopt;
}

// The texts of the chunk have fixed widths and no closing zero when they fill them: the date
// "2023-11-14" takes all of its 10 bytes. The search for the end is therefore limited to the
// width.
std::string field(const char* text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

// The output of quellora-cli itself (the commands' table is its own).
std::string programOutput(const std::string& arguments) {
  // The line goes through the shell, so arguments with spaces or special characters would need
  // quoting. The pipe carries the standard output alone.
  const std::string line = std::string(QUELLORA_BIN_DIR) + "/quellora-cli " + arguments;
  FILE* pipe = popen(line.c_str(), "r");
  std::string text;
  if (!pipe)
    return text;
  char buffer[4096];
  // Reads until fread returns nothing, adding exactly the bytes received, since the buffer has no
  // closing zero.
  for (std::size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
    text.append(buffer, n);
  pclose(pipe);
  return text;
}

TEST(DeliveryFilesCommand, HelpNamesTheOptionsAndEveryOutputType) {
  const CliRun r = render({"--help"});
  EXPECT_EQ(r.status, ExitSuccess);
  // The spaces tell the places apart: "[--bext]" is the entry in the usage line, "  --bext " the
  // one in the list of options. Line breaks inside a text fix where the help wraps.
  for (const char* text : {"[--channels 1|2]", "  --channels 1|2 ", "[--bext]", "  --bext ",
                           "[--description TEXT]", "  --description TEXT ", "SOURCE_DATE_EPOCH",
                           "length of the cross-fade that closes the loop, not\n"
                           "                         the length of the file",
                           "--bext\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  const std::string top = programOutput("--help");
  EXPECT_NE(
      top.find("  render    render to WAV (16/24-bit, float, RF64), FLAC, Ogg Vorbis or Opus\n"),
      std::string::npos)
      << top;
}

// Mono is the stereo render's left channel, sample for sample, in every
// lossless type and depth, levelled, looped and plain; the lossy types hold
// one channel of the same length.
TEST(DeliveryFilesCommand, MonoIsTheLeftChannelOfTheStereoRender) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    // True for lossless files, whose samples are compared one by one. A lossy encoder works
    // differently on one channel than on two, so there just the format, rate and length must
    // agree.
    bool exact;
  };
  std::vector<Case> cases = {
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
  // Opus is added at run time, when the library in use can write it, which is why the cases are a
  // vector and not an array.
  if (opusSupported())
    cases.push_back({"j.opus", {"--rate", "48000"}, false});
  TempDir dir;
  const std::string doc = saveDocument(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Renders one case with the given number of channels and reads it back. The options of both
    // runs are otherwise the same, so any difference comes from --channels.
    const auto run = [&](const std::string& channels, const std::string& name) {
      CliArgs args = {doc, "-o", dir.file(name), "--duration", "0.4", "--channels", channels};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const CliRun r = render(args);
      EXPECT_EQ(r.status, ExitSuccess) << r.err;
      return readSound(dir.file(name));
    };
    const Sound stereo = run("2", std::string("stereo-") + c.name);
    const Sound mono = run("1", std::string("mono-") + c.name);
    EXPECT_EQ(stereo.info.channels, 2);
    // Stops the test here, because the comparisons below take the mono samples as one channel.
    ASSERT_EQ(mono.info.channels, 1);
    EXPECT_EQ(mono.info.frames, stereo.info.frames);
    EXPECT_EQ(mono.info.format, stereo.info.format);
    EXPECT_EQ(mono.info.samplerate, stereo.info.samplerate);
    if (c.exact) {
      // Both vectors are compared for every exact case. The one that the sample type does not use
      // is empty on both sides and so equal.
      EXPECT_TRUE(mono.ints == channelOf(stereo.ints, 0));
      EXPECT_TRUE(mono.floats == channelOf(stereo.floats, 0));
      // The design is wide: the right channel would be another sound.
      EXPECT_FALSE(channelOf(stereo.ints, 0) == channelOf(stereo.ints, 1) &&
                   channelOf(stereo.floats, 0) == channelOf(stereo.floats, 1));
    }
  }
}

TEST(DeliveryFilesCommand, MonoStreamIsTheMonoFile) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  const CliRun stream = render({doc, "-o", "-", "--duration", "0.3", "--channels", "1"});
  ASSERT_EQ(stream.status, ExitSuccess) << stream.err;
  ASSERT_EQ(render({doc, "-o", dir.file("m.wav"), "--duration", "0.3", "--channels", "1"}).status,
            ExitSuccess);
  EXPECT_TRUE(stream.out == readWholeFile(dir.file("m.wav")));
  // 0.3 s at 44100 Hz is 13230 frames of one 2-byte sample, behind the 44-byte header.
  EXPECT_EQ(stream.out.size(), 44u + 13230 * 2);
}

TEST(DeliveryFilesCommand, RefusesWhatTheFilesCannotHoldWithoutWritingOne) {
  struct Case {
    std::vector<std::string> options;
    const char* name;
    // Null removes the variable for the case, so a value set outside the test cannot change its
    // outcome.
    const char* epoch; // SOURCE_DATE_EPOCH, or none
    const char* says;
  };
  // One byte more than the description can hold.
  const std::string longName(257, 'x');
  const Case cases[] = {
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
      {{"--description", longName},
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
  TempDir dir;
  const std::string doc = saveDocument(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + " " + c.name);
    // Made anew for each case, so its value is gone before the next case sets its own.
    const Environment epoch("SOURCE_DATE_EPOCH", c.epoch);
    // "-" has to reach the command as it is; joined to the folder it would name a file and not the
    // stream.
    CliArgs args = {doc, "-o", c.name == std::string("-") ? "-" : dir.file(c.name), "--duration",
                    "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = render(args);
    EXPECT_EQ(r.status, ExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Names what may be left instead of counting it, so a stray output shows up by name when this
  // fails.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"doc.crv"});
}

// Every field read back; the same render at the same SOURCE_DATE_EPOCH is
// the same bytes, variations included.
TEST(DeliveryFilesCommand, BroadcastChunkFromTheCommandLine) {
  TempDir dir;
  const std::string doc = saveDocument(dir, 1.0, "surf.crv");
  const Environment epoch("SOURCE_DATE_EPOCH", "1700000000");
  // --variations and its value must stay the last two entries: the end of this test cuts them off
  // to render a single file with the same options.
  const CliArgs args = {doc,        "--start", "0.5",          "--duration", "3.5",
                        "--rate",   "48000",   "--bits",       "24",         "--normalize",
                        "lufs:-23", "--bext",  "--variations", "2"};
  // The two runs differ just in their folder. Their files must match byte for byte, so neither the
  // output path nor the time of the run may get into them.
  for (const char* folder : {"one", "two"}) {
    fs::create_directory(dir.path() / folder);
    CliArgs run = args;
    run.insert(run.end(), {"-o", dir.file(std::string(folder) + "/surf.wav")});
    const CliRun r = render(run);
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
  }
  for (const char* name : {"surf-1.wav", "surf-2.wav"}) {
    SCOPED_TRACE(name);
    const std::string one = dir.file(std::string("one/") + name);
    EXPECT_TRUE(readWholeFile(one) == readWholeFile(dir.file(std::string("two/") + name)));
    const std::optional<SF_BROADCAST_INFO> b = broadcastOf(one);
    ASSERT_TRUE(b);
    EXPECT_EQ(field(b->description, 256), "Rendered by Quellora from surf.crv");
    EXPECT_EQ(field(b->originator, 32), "Quellora");
    // 1700000000 seconds after the start of 1970 is 2023-11-14 22:13:20 in UTC, whatever the time
    // zone of the machine.
    EXPECT_EQ(field(b->origination_date, 10), "2023-11-14");
    EXPECT_EQ(field(b->origination_time, 8), "22:13:20");
    // The start in samples: 0.5 s at 48000 Hz is 24000. The count is split into two 32-bit halves,
    // and the upper one stays 0 here.
    EXPECT_EQ(b->time_reference_low, 24000u);
    EXPECT_EQ(b->time_reference_high, 0u);
    EXPECT_EQ(b->version, 2);
    // Loudness values are stored in hundredths, so -23.0 LUFS is -2300 and the -100 below is -1
    // dBTP.
    EXPECT_EQ(b->loudness_value, -2300);
    // 0x7FFF is the mark for a value that was not measured.
    EXPECT_NE(b->loudness_range, 0x7FFF);
    EXPECT_LT(b->max_true_peak_level, -100); // below -1 dBTP
    EXPECT_GT(b->max_momentary_loudness, -2300);
    EXPECT_GT(b->max_shortterm_loudness, -2300);
    // A short-term value covers 3 s and a momentary one 0.4 s, so the longer average cannot rise
    // above the loudest short one. The render of 3.5 s is long enough for a short-term value to
    // exist.
    EXPECT_LE(b->max_shortterm_loudness, b->max_momentary_loudness);
    // Built with its stored size, as the history is a counted text.
    const std::string history(b->coding_history, b->coding_history_size);
    EXPECT_EQ(history.rfind("A=PCM,F=48000,W=24,M=stereo,T=Quellora 0.1\r\n", 0), 0u) << history;
  }
  // Each variation names its own generator state, and that state renders it
  // again as a file of its own.
  const std::string first =
      field(broadcastOf(dir.file("one/surf-1.wav"))->originator_reference, 32);
  const std::string second =
      field(broadcastOf(dir.file("one/surf-2.wav"))->originator_reference, 32);
  ASSERT_EQ(first.rfind("seed 0x", 0), 0u);
  EXPECT_NE(first, second);
  // The same options without "--variations 2", so the state alone has to select the sound.
  CliArgs again(args.begin(), args.end() - 2);
  // Dropping the 5 characters of "seed " leaves the hexadecimal state, which --seed accepts as
  // written.
  again.insert(again.end(), {"--seed", first.substr(5), "-o", dir.file("again.wav")});
  ASSERT_EQ(render(again).status, ExitSuccess);
  EXPECT_TRUE(readWholeFile(dir.file("again.wav")) == readWholeFile(dir.file("one/surf-1.wav")));
}

// Without SOURCE_DATE_EPOCH (or with it empty) the chunk is dated now, in
// UTC; --description gives the text and a plain render its loudness as not
// measured.
TEST(DeliveryFilesCommand, BroadcastChunkIsDatedNowWithoutSourceDateEpoch) {
  TempDir dir;
  const std::string doc = saveDocument(dir);
  // The cast gives both entries the type const char*; a bare nullptr and a string literal would
  // have no common type for the list.
  for (const char* epoch : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(epoch ? "empty" : "unset");
    const Environment unset("SOURCE_DATE_EPOCH", epoch);
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(render({doc, "-o", dir.file("now.wav"), "--duration", "0.2", "--channels", "1",
                      "--description", "Wind, mono"})
                  .status,
              ExitSuccess);
    const std::time_t after = std::time(nullptr);
    const std::optional<SF_BROADCAST_INFO> b = broadcastOf(dir.file("now.wav"));
    ASSERT_TRUE(b);
    EXPECT_EQ(field(b->description, 256), "Wind, mono");
    std::tm utc{};
    const std::string stamp = field(b->origination_date, 10) + " " + field(b->origination_time, 8);
    char text[32];
    bool matches = false;
    // The render may cross into the next second, so each second from before to after is accepted.
    // The stamp is compared as UTC text.
    for (std::time_t t = before; t <= after; ++t) {
      gmtime_r(&t, &utc);
      std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &utc);
      matches = matches || stamp == text;
    }
    EXPECT_TRUE(matches) << stamp;
    // Without --normalize the loudness fields hold the mark for not measured, although the chunk
    // is written.
    EXPECT_EQ(b->loudness_value, 0x7FFF);
    EXPECT_EQ(b->max_shortterm_loudness, 0x7FFF);
    const std::string history(b->coding_history, b->coding_history_size);
    EXPECT_EQ(history.rfind("A=PCM,F=44100,W=16,M=mono,T=Quellora", 0), 0u) << history;
  }
}

// A document of period Period (seconds as written in the file): a saved
// document's node times are rounded to three decimals, a file's need not be.
std::string documentOfPeriod(const TempDir& dir, const std::string& period) {
  const std::string path = saveDocument(dir, 1.0);
  std::string text = readWholeFile(path);
  // The leading space and both quotes keep the match to an attribute x of exactly 1, and leave
  // values such as 1000 alone.
  const std::string node = " x=\"1\"";
  const std::string times = " x=\"" + period + "\"";
  // The search goes on behind the text just written. With a period of "1" the replacement equals
  // what was found, so searching again from the same place would never end.
  for (std::size_t at = text.find(node); at != std::string::npos;
       at = text.find(node, at + times.size()))
    text.replace(at, node.size(), times);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the path is returned.
  std::ofstream(path) << text;
  return path;
}

// A loop of no whole number of the design's periods is written, with one
// line saying which durations would be; a whole number, a render that is
// no loop and a design without one period are said nothing about.
TEST(DeliveryFilesCommand, LoopOfNoWholeNumberOfPeriodsIsWarnedAbout) {
  struct Case {
    const char* period;
    std::vector<std::string> options;
    const char* says; // empty: nothing
  };
  // The durations offered are the whole periods on either side: 1.1 s is 8.8 periods of 0.125 s,
  // so 8 give 1 s and 9 give 1.125 s. For 0.5 s of a 1 s period the lower one would be 0, so 1 is
  // offered alone.
  const Case cases[] = {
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
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.period) + ": " + c.options[0] + " " + c.options[1]);
    const std::string doc = documentOfPeriod(dir, c.period);
    const std::string out = dir.file("loop.wav");
    CliArgs args = {doc, "-o", out, "--rate", "8000"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = render(args);
    EXPECT_EQ(r.status, ExitSuccess);
    // Compares the whole error output, so a second line or a note in a silent case fails too. An
    // empty text in the case expects no output at all.
    EXPECT_EQ(r.err, *c.says ? "quellora-cli: " + out + ": " + c.says : "");
    EXPECT_TRUE(fs::exists(out));
    // Removed so that the check above cannot be met by the file of an earlier case.
    fs::remove(out);
  }
  // Curves of different spans share no period.
  Document uneven;
  uneven.open(saveDocument(dir));
  // The second node turns the constant curve into one that spans 0.7 s, next to the 1 s of the
  // others. 2.5 s is a whole number of neither, yet without a common period there is no better
  // length to suggest, so nothing is said.
  addPoints(uneven.filter(0).curve(1), {{0.7, 60}});
  uneven.save(dir.file("uneven.crv"));
  const CliRun r = render({dir.file("uneven.crv"), "-o", dir.file("u.wav"), "--rate", "8000",
                           "--duration", "2.5", "--loop", "0.1"});
  EXPECT_EQ(r.status, ExitSuccess);
  EXPECT_EQ(r.err, "");
}

} // namespace

} // namespace quellora
