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
#include "cli_run.h"
#include "curve/Curve.h"
#include "doc/Document.h"
#include "doc/Loudness.h"
#include "doc/doc_test_support.h"
#include "reference_render.h"

namespace quellora {

namespace fs = std::filesystem;

namespace {

struct Wind {
  const char* name;
  bool pink;
  double raise; // added to every node of the amplitude curve, dB
};
const Wind PinkWind{"pink", true, 0.0};
const Wind LoudWind{"loud", false, 6.0};
const Wind PlainWind{"plain", false, 0.0};

// examples/wind.crv changed as Wind says, saved in Dir.
std::string saveWind(const TempDir& dir, const Wind& wind) {
  Document doc;
  doc.open(testData("../../examples/wind.crv"));
  if (wind.pink)
    doc.setSource({SourceColor::Pink, 0.0});
  std::vector<CurveNode> nodes;
  for (int i = 0; i < doc.ampCurve().count(); ++i)
    nodes.push_back(doc.ampCurve().nodes(i));
  doc.ampCurve().clear();
  for (CurveNode n : nodes) {
    n.y += wind.raise;
    doc.ampCurve().addNode(n);
  }
  const std::string path = dir.file(std::string(wind.name) + ".crv");
  doc.save(path);
  return path;
}

// The reference model of the document at Path: its curves copied into the
// model, its source's colour, the limit or none.
class Reference {
public:
  Reference(const std::string& path, float rate, bool unlimited) {
    Document doc;
    doc.open(path);
    std::vector<std::pair<int, std::array<ref::Curve*, 3>>> filters;
    for (int i = 0; i < doc.filterCount(); ++i) {
      const Filter& f = doc.filter(i);
      filters.push_back(
          {static_cast<int>(f.type()), {take(f.curve(0)), take(f.curve(1)), take(f.curve(2))}});
    }
    ref::Curve* amp = take(doc.ampCurve());
    m_play = std::make_unique<ref::Playback>(filters, amp, 0.0, rate);
    m_play->pinked = doc.source().color == SourceColor::Pink;
    m_play->unlimited = unlimited;
  }

  // Frames frames of values v, left first.
  std::vector<double> values(std::int64_t frames) {
    std::vector<double> v;
    for (std::int64_t i = 0; i < frames; ++i) {
      const auto [l, r] = m_play->valueFrame();
      v.push_back(l);
      v.push_back(r);
    }
    return v;
  }

private:
  ref::Curve* take(const Curve& curve) {
    std::vector<ref::Node> nodes;
    for (int i = 0; i < curve.count(); ++i) {
      const CurveNode& n = curve.nodes(i);
      nodes.push_back({n.x, n.y, n.xIn, n.yIn, n.xOut, n.yOut});
    }
    m_curves.push_back(std::make_unique<ref::Curve>(ref::Curve{nodes}));
    return m_curves.back().get();
  }

  std::vector<std::unique_ptr<ref::Curve>> m_curves;
  std::unique_ptr<ref::Playback> m_play;
};

constexpr double WindSeconds = 12.0; // the example's latest node

std::vector<double> referenceValues(const std::string& path, int rate, bool unlimited) {
  return Reference(path, static_cast<float>(rate), unlimited)
      .values(std::llrint(WindSeconds * rate));
}

// A file's samples on the scale of v (full scale 32768), and its format.
struct Sound {
  SF_INFO info{};
  std::vector<double> v;
};

Sound readSound(const std::string& path) {
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (!file)
    return sound;
  sound.v.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  sf_command(file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  std::vector<double> raw(sound.v.size());
  sf_readf_double(file, raw.data(), sound.info.frames);
  sf_close(file);
  const int sub = sound.info.format & SF_FORMAT_SUBMASK;
  // Unnormalised, libsndfile gives the integers as they are (24 bits as
  // stored, not shifted) and floats as they are.
  const double scale = sub == SF_FORMAT_FLOAT ? 32768.0 : sub == SF_FORMAT_PCM_24 ? 1 / 256.0 : 1.0;
  for (std::size_t i = 0; i < raw.size(); ++i)
    sound.v[i] = raw[i] * scale;
  return sound;
}

// What the format's rule makes of the unlimited value V, and whether the
// file's sample S is it (or its neighbour where V lies within a hair of a
// rounding boundary: the reference's order of operations differs from the
// renderer's in the last bits, which in filter states of some 10^4 leaves
// v a few 1e-9 apart).
constexpr double Hair = 1e-8;

bool holdsRule(double s, double v, int sub, int& nearTies) {
  if (sub == SF_FORMAT_FLOAT) {
    const float rule = static_cast<float>(v / 32768);
    if (s == rule * 32768.0)
      return true;
    const float got = static_cast<float>(s / 32768);
    ++nearTies;
    return std::nextafter(got, rule) == rule &&
           std::abs(v - (static_cast<double>(got) + rule) / 2 * 32768) <= Hair;
  }
  const double scaled = v * 256;
  const double rule = std::clamp(std::nearbyint(scaled), -8388607.0, 8388607.0) / 256;
  if (s == rule)
    return true;
  ++nearTies;
  return std::abs(s - rule) == 1 / 256.0 &&
         std::abs(std::abs(scaled - std::trunc(scaled)) - 0.5) <= Hair * 256;
}

// Samples (both channels) in runs of at least Run equal samples where the
// channel is loud (at least half its peak): flat tops. Samples at Ceiling
// (a format's end) are counted apart. Float and 24-bit noise never holds
// two equal loud neighbours; 16 bits may round both sides of a crest to one
// value, never three.
struct FlatTops {
  int flat = 0;
  int atCeiling = 0;
};

FlatTops flatTops(const std::vector<double>& v, double ceiling, int run) {
  FlatTops tops;
  for (std::size_t c = 0; c < 2; ++c) {
    double peak = 0;
    for (std::size_t i = c; i < v.size(); i += 2)
      peak = std::max(peak, std::abs(v[i]));
    for (std::size_t start = c; start < v.size();) {
      std::size_t end = start + 2;
      while (end < v.size() && v[end] == v[start])
        end += 2;
      const int length = static_cast<int>((end - start) / 2);
      if (length >= run && std::abs(v[start]) >= peak / 2)
        (std::abs(v[start]) == ceiling ? tops.atCeiling : tops.flat) += length;
      start = end;
    }
  }
  return tops;
}

struct Counts {
  std::array<long, 2> samples{};
  double peak = 0;
  long total() const { return samples[0] + samples[1]; }
};

// Per channel the values for which Test holds, and the largest |v|.
template <class Test> Counts count(const std::vector<double>& v, Test holds) {
  Counts c;
  for (std::size_t i = 0; i < v.size(); ++i) {
    c.samples[i % 2] += holds(v[i]);
    c.peak = std::max(c.peak, std::abs(v[i]));
  }
  return c;
}

std::string decibels(double v) {
  char text[32];
  std::snprintf(text, sizeof(text), "%+.1f", 20 * std::log10(v / 32768));
  return text;
}

std::string tally(const Counts& c) {
  return std::to_string(c.total()) + " samples %s (left " + std::to_string(c.samples[0]) +
         ", right " + std::to_string(c.samples[1]) + ")";
}

std::string said(std::string text, const char* what) {
  return text.replace(text.find("%s"), 2, what);
}

TEST(Clipping, WideFormatsHoldTheDesignAboveTheLimit) {
  struct Case {
    const Wind* wind;
    const char* bits;
    int rate;
  };
  const Case cases[] = {{&PinkWind, "24", 44100},  {&PinkWind, "32f", 48000},
                        {&PinkWind, "24", 8000},   {&LoudWind, "24", 44100},
                        {&LoudWind, "32f", 96000}, {&LoudWind, "32f", 44100}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.wind->name) + " " + c.bits + " at " + std::to_string(c.rate));
    const std::string doc = saveWind(dir, *c.wind);
    const std::string out = dir.file("w.wav");
    const CliRun r = runCli(
        runRender, {doc, "-o", out, "--bits", c.bits, "--rate", std::to_string(c.rate), "-q"});
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
    const Sound sound = readSound(out);
    const std::vector<double> want = referenceValues(doc, c.rate, true);
    ASSERT_EQ(sound.v.size(), want.size());
    const int sub = sound.info.format & SF_FORMAT_SUBMASK;
    int nearTies = 0;
    for (std::size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(holdsRule(sound.v[i], want[i], sub, nearTies))
          << "sample " << i << ": " << sound.v[i] << " for " << want[i];
    EXPECT_LE(nearTies, 10);

    // Above the 16-bit limit, and beyond full scale only where the design
    // goes (the 6 dB louder wind does, by about 3 dB).
    const Counts limited = count(want, [](double v) { return std::abs(v) >= 16379.5; });
    EXPECT_GT(limited.total(), 0);
    const Counts over = count(want, [](double v) { return std::abs(v) > 32768; });
    EXPECT_EQ(over.total() > 0, c.wind == &LoudWind);
    const bool floatValue = std::string(c.bits) == "32f";
    const FlatTops tops = flatTops(sound.v, 8388607 / 256.0, 2);
    EXPECT_EQ(tops.flat, 0);
    if (floatValue || over.total() == 0) {
      EXPECT_EQ(tops.atCeiling, 0);
    } else {
      EXPECT_GT(tops.atCeiling, 0);
      EXPECT_LT(tops.atCeiling, over.total());
    }
    if (over.total() == 0)
      EXPECT_EQ(r.err, "");
    else if (floatValue)
      EXPECT_EQ(r.err, "quellora-cli: " + out + ": " + said(tally(over), "above full scale") +
                           ", peak " + decibels(over.peak) +
                           " dBFS; a float file keeps them, but players may clip them; "
                           "--normalize or a lower amplitude avoids it\n");
    else
      EXPECT_EQ(r.err, "quellora-cli: " + out + ": " + said(tally(over), "clipped") +
                           "; the design peaks at " + decibels(over.peak) +
                           " dBFS; render with --bits 32f, or --normalize, or lower the "
                           "amplitude\n");
  }
}

// What Play sends, limit included, sample for sample; each sample the
// limit held is counted, with the peak the design would have had. -q does
// not hide it.
TEST(Clipping, PlainRendersKeepTheLimitAndSayWhatItHeld) {
  TempDir dir;
  for (const Wind* wind : {&PinkWind, &LoudWind}) {
    for (const char* name : {"p.wav", "p.flac"}) {
      SCOPED_TRACE(std::string(wind->name) + " " + name);
      const std::string doc = saveWind(dir, *wind);
      const std::string out = dir.file(name);
      const CliRun r = runCli(runRender, {doc, "-o", out, "-q"});
      ASSERT_EQ(r.status, ExitSuccess) << r.err;
      const Sound sound = readSound(out);
      EXPECT_EQ(sound.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
      std::vector<double> want = referenceValues(doc, 44100, false);
      for (double& v : want)
        v = std::nearbyint(v);
      ASSERT_TRUE(sound.v == want);
      const Counts held = count(want, [](double v) { return std::abs(v) == 16380; });
      EXPECT_GT(held.total(), 0);
      const Counts design = count(referenceValues(doc, 44100, true), [](double) { return 0; });
      const std::string formats = design.peak <= 32768            ? std::string(name) == "p.flac"
                                                                        ? "--bits 24 (or .wav with --bits 32f)"
                                                                        : "--bits 24 or --bits 32f"
                                  : std::string(name) == "p.flac" ? ".wav with --bits 32f"
                                                                  : "--bits 32f";
      EXPECT_EQ(r.err, "quellora-cli: " + out + ": " + said(tally(held), "clipped") +
                           "; the design peaks at " + decibels(design.peak) +
                           " dBFS; render with " + formats +
                           ", or --normalize, or lower the amplitude\n");
    }
  }
}

// A stream says what a file of the same render would.
TEST(Clipping, StreamsSayWhatTheFileWould) {
  TempDir dir;
  const std::string doc = saveWind(dir, LoudWind);
  // With the curves varied, both measure the varied design's peak.
  const std::vector<std::vector<std::string>> extras = {{}, {"--vary", "level:3dB"}};
  for (const char* bits : {"16", "24", "32f"})
    for (const std::vector<std::string>& extra : extras) {
      SCOPED_TRACE(std::string(bits) + (extra.empty() ? "" : " varied"));
      CliArgs fileArgs{doc, "-o", dir.file("s.wav"), "--bits", bits};
      CliArgs streamArgs{doc, "-o", "-", "--bits", bits};
      fileArgs.insert(fileArgs.end(), extra.begin(), extra.end());
      streamArgs.insert(streamArgs.end(), extra.begin(), extra.end());
      const CliRun file = runCli(runRender, fileArgs);
      const CliRun stream = runCli(runRender, streamArgs);
      ASSERT_EQ(stream.status, ExitSuccess) << stream.err;
      const std::string prefix = "quellora-cli: " + dir.file("s.wav") + ": ";
      ASSERT_EQ(file.err.rfind(prefix, 0), 0u) << file.err;
      EXPECT_EQ(stream.err, "quellora-cli: standard output: " + file.err.substr(prefix.size()));
    }
}

// A mono file holds the left channel alone, so it counts the left
// channel's clipped samples alone, file and stream alike.
TEST(Clipping, MonoCountsTheChannelItHolds) {
  TempDir dir;
  const std::string doc = saveWind(dir, LoudWind);
  const CliRun stereo = runCli(runRender, {doc, "-o", dir.file("s.wav")});
  const std::size_t open = stereo.err.find(" (left ");
  ASSERT_NE(open, std::string::npos) << stereo.err;
  const std::size_t comma = stereo.err.find(',', open);
  const std::string left = stereo.err.substr(open + 7, comma - open - 7);
  const std::string rest = stereo.err.substr(stereo.err.find(')', open) + 1);
  for (const char* out : {"m.wav", "-"}) {
    SCOPED_TRACE(out);
    const std::string path = std::string(out) == "-" ? "-" : dir.file(out);
    const CliRun mono = runCli(runRender, {doc, "-o", path, "--channels", "1"});
    ASSERT_EQ(mono.status, ExitSuccess) << mono.err;
    const std::string name = std::string(out) == "-" ? "standard output" : path;
    EXPECT_EQ(mono.err, "quellora-cli: " + name + ": " + left + " samples clipped" + rest);
  }
}

TEST(Clipping, InfoMeasuresTheDesignBeforeTheLimit) {
  TempDir dir;
  for (const Wind* wind : {&PinkWind, &PlainWind}) {
    SCOPED_TRACE(wind->name);
    const std::string doc = saveWind(dir, *wind);
    const CliRun r = runCli(runInfo, {doc, "--loudness"});
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
    const std::vector<double> design = referenceValues(doc, 44100, true);
    const Counts held = count(design, [](double v) { return std::abs(v) >= 16379.5; });
    char peak[32];
    std::snprintf(peak, sizeof(peak), "%.1f", 20 * std::log10(held.peak / 32768));
    EXPECT_NE(r.out.find(std::string(" LU, sample peak ") + peak + " dBFS, "), std::string::npos)
        << r.out;
    const std::size_t line = r.out.find("Clipping: ");
    if (held.total() == 0) {
      EXPECT_EQ(line, std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.out.substr(line), "Clipping: the plain 16-bit render would have " +
                                      said(tally(held), "clipped") + "; the design peaks at " +
                                      decibels(held.peak) +
                                      " dBFS; render with --bits 24 or --bits 32f, or "
                                      "--normalize, or lower the amplitude\n");
  }
}

// A level takes the design above the limit: no flat tops at 16 bits either.
TEST(Clipping, NormalisedSixteenBitsHoldNoFlatTops) {
  TempDir dir;
  const std::string doc = saveWind(dir, PinkWind);
  for (const char* level : {"lufs:-23", "peak:-1"}) {
    SCOPED_TRACE(level);
    const CliRun r = runCli(runRender, {doc, "-o", dir.file("n.wav"), "--normalize", level});
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
    EXPECT_EQ(r.err, "");
    const Sound sound = readSound(dir.file("n.wav"));
    const FlatTops tops = flatTops(sound.v, 32767, 3);
    EXPECT_EQ(tops.flat, 0);
    EXPECT_EQ(tops.atCeiling, 0);
    const double peak = count(sound.v, [](double) { return 0; }).peak;
    EXPECT_LE(count(sound.v, [&](double v) { return std::abs(v) == peak; }).total(), 2);
  }
}

TEST(Clipping, RefusesLevelsBelowTheirBoundsAndCeilingsOutOfRange) {
  struct Case {
    std::vector<std::string> options;
    const char* says;
  };
  const Case cases[] = {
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
  TempDir dir;
  const std::string doc = saveWind(dir, PlainWind);
  for (const Case& c : cases) {
    CliArgs args = {doc, "-o", dir.file("r.wav"), "--duration", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = runCli(runRender, args);
    EXPECT_EQ(r.status, ExitUsage) << c.options.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"plain.crv"});
  // The bounds themselves are levels.
  for (const char* level : {"lufs:-70", "peak:-100"})
    EXPECT_EQ(runCli(runRender,
                     {doc, "-o", dir.file("b.wav"), "--duration", "1", "--normalize", level, "-q"})
                  .status,
              ExitSuccess)
        << level;
}

// The loudness and peaks of a file as libebur128 measures its samples.
Loudness fileLoudness(const std::string& path) {
  const Sound sound = readSound(path);
  LoudnessMeter meter(sound.info.samplerate);
  meter.addFrames(sound.v.data(), sound.v.size() / 2);
  return meter.result();
}

std::string oneDecimal(double db) {
  if (!std::isfinite(db))
    return "-inf";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", db);
  return text;
}

// The level line reads the file as written; a level the file misses by
// more than 0.1 dB is said on stderr with what it holds.
TEST(Clipping, LevelsAreSaidAsTheFileHoldsThem) {
  struct Case {
    std::vector<std::string> options;
    const char* said; // on stderr after "quellora-cli: OUT: "; "" for nothing
  };
  const Case cases[] = {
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
  TempDir dir;
  const std::string doc = saveWind(dir, PlainWind);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    const std::string out = dir.file("l.wav");
    CliArgs args = {doc, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = runCli(runRender, args);
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
    EXPECT_EQ(r.err, *c.said ? "quellora-cli: " + out + ": " + c.said + "\n" : "");
    const Loudness l = fileLoudness(out);
    const std::string line = out + ": " + oneDecimal(l.integrated) + " LUFS, sample peak " +
                             oneDecimal(levelDecibels(l.samplePeak)) + " dBFS, true peak " +
                             oneDecimal(levelDecibels(l.truePeak)) + " dBTP, gain ";
    EXPECT_EQ(r.out.rfind(line, 0), 0u) << r.out << "\nnot\n" << line;
  }
}

TEST(Clipping, RenderHelpNamesTheCeilingAndTheLimit) {
  const CliRun r = runCli(runRender, {"--help"});
  ASSERT_EQ(r.status, ExitSuccess);
  for (const char* part : {"[--true-peak DBTP]", "--true-peak DBTP       that ceiling, -20 to 0",
                           "about -6 dBFS; samples held there are counted on\nstandard error",
                           "24 and 32f keep what lies above"})
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

TEST(Clipping, TruePeakSetsTheCeilingOfTheLoudnessGuard) {
  TempDir dir;
  const std::string doc = saveWind(dir, PlainWind);
  for (const char* ceiling : {"-3", "-6.5", "0"}) {
    SCOPED_TRACE(ceiling);
    const std::string out = dir.file("t.wav");
    const CliRun r = runCli(runRender, {doc, "-o", out, "--normalize", "lufs:-1", "--true-peak",
                                        ceiling, "--bits", "24"});
    ASSERT_EQ(r.status, ExitSuccess) << r.err;
    const std::string named = oneDecimal(std::stod(ceiling)) + " dBTP";
    EXPECT_NE(r.err.find("would put the true peak above " + named + "; lowered to keep " + named +
                         ", loudness reached "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("true peak " + named + ", gain"), std::string::npos) << r.out;
    EXPECT_NEAR(levelDecibels(fileLoudness(out).truePeak), std::stod(ceiling), 0.05);
  }
}

} // namespace

} // namespace quellora
