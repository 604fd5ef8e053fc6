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
// Ends at 0.5 s, before the amplitude's last node at 0.6 s, so the default duration cannot be
// taken from this curve.
const std::vector<ref::Node> LowFreq = {
    {0, 300, 0, 0, 0.05, 100}, {0.2, 3000, -0.05, 200, 0.05, -200}, {0.5, 800}};
const std::vector<ref::Node> LowQ = {{0, 40}};
// A single node away from time 0: the curve has no node where the sound starts.
const std::vector<ref::Node> PeakFreq = {{0.1, 1000}};
const std::vector<ref::Node> PeakQ = {{0, 20}, {0.4, 60, -0.1, 0, 0, 0}};
const std::vector<ref::Node> PeakGain = {{0, 6}, {0.45, -6}};

// Adds to whatever the curve already holds, so it is used on the curves of a new document. Copying
// by field name keeps the two node types independent of each other's layout.
void fill(Curve& curve, const std::vector<ref::Node>& nodes) {
  for (const ref::Node& r : nodes) {
    CurveNode n;
    n.x = r.x;
    n.y = r.y;
    n.xIn = r.xIn;
    n.yIn = r.yIn;
    n.xOut = r.xOut;
    n.yOut = r.yOut;
    curve.addNode(n);
  }
}

// Returns the path of a saved file, so the tests also pass through the writing and reading of
// documents.
std::string saveTestDocument(const TempDir& dir) {
  Document doc;
  fill(doc.ampCurve(), AmpNodes);
  doc.addFilter();
  // The type is set before the curves are filled: the low-pass uses curves 0 and 1, the peak
  // filter below also curve 2.
  doc.setFilterType(0, FilterType::LowPass);
  fill(doc.filter(0).curve(0), LowFreq);
  fill(doc.filter(0).curve(1), LowQ);
  doc.addFilter();
  doc.setFilterType(1, FilterType::Peak);
  fill(doc.filter(1).curve(0), PeakFreq);
  fill(doc.filter(1).curve(1), PeakQ);
  fill(doc.filter(1).curve(2), PeakGain);
  const std::string path = dir.file("doc.crv");
  doc.save(path);
  return path;
}

// The result is interleaved, left before right, two samples a frame. The reference runs from its
// first frame, since each call of frame() moves the playback on.
std::vector<std::int16_t> expected(double start, std::int64_t frames) {
  // The playback is given pointers to these curves, so they have to live as long as it does. The
  // filters follow in the document's order, and the low-pass has a null pointer in place of a gain
  // curve.
  ref::Curve amp{AmpNodes}, lf{LowFreq}, lq{LowQ}, pf{PeakFreq}, pq{PeakQ}, pg{PeakGain};
  ref::Playback play({{1, {&lf, &lq, nullptr}}, {5, {&pf, &pq, &pg}}}, &amp, start);
  std::vector<std::int16_t> samples;
  for (std::int64_t i = 0; i < frames; ++i) {
    const auto [l, r] = play.frame();
    samples.push_back(l);
    samples.push_back(r);
  }
  return samples;
}

struct Sound {
  SF_INFO info{};
  std::vector<std::int16_t> samples;
};

// Reads samples as 16-bit values, whatever the file stores. A file that cannot be opened gives no
// samples.
Sound readSound(const std::string& path) {
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (!file)
    return sound;
  // libsndfile counts frames in sf_readf_short, so the buffer needs frames times channels.
  sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
  sf_readf_short(file, sound.samples.data(), sound.info.frames);
  sf_close(file);
  return sound;
}

// Standard output is dropped; the error text is handed over only to callers that pass a string for
// it.
int render(const CliArgs& args, std::string* error = nullptr) {
  std::ostringstream out, err;
  const int code = runRender(args, out, err);
  if (error)
    *error = err.str();
  return code;
}

// The first frame whose samples differ, for a readable failure.
std::string firstDifference(const std::vector<std::int16_t>& got,
                            const std::vector<std::int16_t>& want) {
  // Index 7 of the interleaved samples, for example, is frame 3, right.
  for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (got[i] != want[i])
      return "frame " + std::to_string(i / 2) + (i % 2 ? " right: " : " left: ") +
             std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return got.size() == want.size() ? "none" : "lengths differ";
}

// The start repeats what the options say, for the reference; frames is the expected length at
// 44100 Hz, such as 0.19 s * 44100 = 8379.
struct RenderCase {
  std::vector<std::string> options;
  double start;
  std::int64_t frames;
};

TEST(RenderCommand, MatchesTheIndependentComputationBitForBit) {
  const RenderCase cases[] = {
      // Default duration: the latest node, 0.6 s.
      {{}, 0.0, 26460},
      // 0.33 s snaps to 0.35 s; the curves repeat within the half second.
      {{"--start", "0.33", "--duration", "0.5"}, 0.33, 22050},
      {{"--start=0.024", "--duration=0.2"}, 0.024, 8820},
      {{"--start", "-0.125", "--duration", "0.19"}, -0.125, 8379},
  };
  TempDir dir;
  const std::string doc = saveTestDocument(dir);
  for (const RenderCase& c : cases) {
    // The same path in every case, so the later renders also have to replace an existing file.
    const std::string out = dir.file("out.wav");
    CliArgs args = {doc, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string error;
    ASSERT_EQ(render(args, &error), ExitSuccess) << error;
    const Sound sound = readSound(out);
    EXPECT_EQ(sound.info.samplerate, 44100);
    EXPECT_EQ(sound.info.channels, 2);
    EXPECT_EQ(sound.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Stops here on a wrong length, as comparing the samples would then say little.
    ASSERT_EQ(sound.info.frames, c.frames);
    // The reference gets the start as typed, 0.33 and not 0.35, and does its own snapping.
    const std::vector<std::int16_t> want = expected(c.start, c.frames);
    const auto [low, high] = std::minmax_element(want.begin(), want.end());
    EXPECT_GT(*high - *low, 2000); // a real sound, not silence or a constant
    EXPECT_TRUE(sound.samples == want)
        << "start " << c.start << ": first difference at " << firstDifference(sound.samples, want);
  }
}

// The values before rounding, at any rate and from any generator state.
std::vector<double> expectedValues(std::int64_t frames, float rate, std::uint32_t noise) {
  // Gives the samples as doubles in 16-bit units, where 32768 is full scale, so that the caller
  // can apply the rounding of each format.
  ref::Curve amp{AmpNodes}, lf{LowFreq}, lq{LowQ}, pf{PeakFreq}, pq{PeakQ}, pg{PeakGain};
  ref::Playback play({{1, {&lf, &lq, nullptr}}, {5, {&pf, &pq, &pg}}}, &amp, 0.0, rate, noise);
  std::vector<double> values;
  for (std::int64_t i = 0; i < frames; ++i) {
    const auto [l, r] = play.valueFrame();
    values.push_back(l);
    values.push_back(r);
  }
  return values;
}

TEST(RenderCommand, RatesFormatsAndSeedsMatchTheIndependentComputation) {
  // The noise field is the generator state given to the reference. Cases without --seed expect the
  // default state; 4294967295 is 0xFFFFFFFF, the largest 32-bit value.
  struct Case {
    std::vector<std::string> options;
    const char* name;
    int rate;
    std::uint32_t noise;
    int format;
  };
  const Case cases[] = {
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
  TempDir dir;
  const std::string doc = saveTestDocument(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliArgs args = {doc, "-o", dir.file(c.name), "--duration", "0.55"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string error;
    ASSERT_EQ(render(args, &error), ExitSuccess) << error;
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.file(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, c.rate);
    // Masks out the container and compares only the sample format.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.format);
    // Rounds to the nearest frame: 0.55 s at 22050 Hz is about 12127.5 and gives 12128.
    const std::int64_t frames = std::llrint(0.55 * c.rate);
    ASSERT_EQ(info.frames, frames);
    const std::vector<double> want = expectedValues(frames, static_cast<float>(c.rate), c.noise);
    std::vector<float> floats(want.size());
    std::vector<int> ints(want.size());
    // sf_readf_int puts a sample in the upper bits of 32, so 24-bit samples arrive multiplied by
    // 256 and 16-bit ones by 65536.
    if (c.format == SF_FORMAT_FLOAT)
      sf_readf_float(file, floats.data(), info.frames);
    else
      sf_readf_int(file, ints.data(), info.frames);
    sf_close(file);
    // The reference computes v in its own order of operations, which can
    // differ from the renderer's in the last bits; a sample may then round
    // the other way where v lies within a hair of a rounding boundary.
    int nearTies = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const double v = want[i];
      if (c.format == SF_FORMAT_FLOAT) {
        const float rule = static_cast<float>(v / 32768);
        if (floats[i] == rule)
          continue;
        // The middle of two neighbouring floats is the boundary where rounding changes sides; a
        // double holds it exactly.
        const double middle = (static_cast<double>(floats[i]) + rule) / 2;
        // The stored value may be only the very next float, and the next line demands that v lies
        // at the boundary between the two.
        ASSERT_EQ(std::nextafter(floats[i], rule), rule) << "sample " << i;
        ASSERT_NEAR(v / 32768, middle, 1e-9 * std::abs(middle)) << "sample " << i;
      } else {
        // A 24-bit step is 1/256 of a 16-bit one: v = 100.25 becomes 25664, which libsndfile
        // returns as 25664 * 256 = 6569984.
        const double scaled = c.format == SF_FORMAT_PCM_24 ? v * 256 : v;
        const int unit = c.format == SF_FORMAT_PCM_24 ? 256 : 65536;
        // Rounds halves to even in the default rounding mode.
        const int rule = static_cast<int>(std::nearbyint(scaled));
        if (ints[i] == rule * unit)
          continue;
        ASSERT_EQ(std::abs(ints[i] / unit - rule), 1) << "sample " << i;
        // A step of one is accepted only where the fraction is within 1e-9 of one half, as with
        // 12.5000000001 stored as 12 instead of 13.
        ASSERT_NEAR(std::abs(scaled - std::trunc(scaled)), 0.5, 1e-9) << "sample " << i;
      }
      ++nearTies;
    }
    // Such ties are rare; the bound keeps a systematic deviation from passing as many small
    // excuses.
    EXPECT_LE(nearTies, 2);
  }
}

TEST(RenderCommand, FlacHoldsTheSameFrames) {
  TempDir dir;
  const std::string doc = saveTestDocument(dir);
  ASSERT_EQ(render({doc, "-o", dir.file("a.wav"), "--duration", "0.3"}), ExitSuccess);
  // Also covers the long option name and an extension in capitals.
  ASSERT_EQ(render({doc, "--output", dir.file("a.FLAC"), "--duration", "0.3"}), ExitSuccess);
  const Sound wav = readSound(dir.file("a.wav"));
  const Sound flac = readSound(dir.file("a.FLAC"));
  EXPECT_EQ(flac.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(flac.info.samplerate, 44100);
  EXPECT_EQ(flac.info.frames, 13230);
  // FLAC is lossless and both renders start from the same default noise, so the samples have to be
  // equal.
  EXPECT_TRUE(wav.samples == flac.samples);
}

TEST(RenderCommand, ZeroDurationGivesAnEmptySound) {
  TempDir dir;
  const std::string doc = saveTestDocument(dir);
  // Zero is a valid length, unlike the negative one that renderToFile refuses.
  ASSERT_EQ(render({doc, "-o", dir.file("e.wav"), "--duration", "0"}), ExitSuccess);
  EXPECT_EQ(readSound(dir.file("e.wav")).info.frames, 0);
}

TEST(RenderCommand, FailureLeavesNoFileAndTheOldOneIntact) {
  TempDir dir;
  const std::string doc = saveTestDocument(dir);
  const std::string out = dir.file("keep.wav");
  { std::ofstream(out) << "old sound"; }
  // Output in a folder that does not exist: nothing is written anywhere.
  std::string error;
  EXPECT_EQ(render({doc, "-o", dir.file("none/x.wav"), "--duration", "0.1"}, &error), ExitFailure);
  EXPECT_EQ(error.rfind("quellora-cli: " + dir.file("none/x.wav") + ": ", 0), 0u) << error;
  // A cancelled render keeps the old file and leaves no temporary file.
  Document loaded;
  loaded.open(doc);
  std::atomic<bool> cancel{false};
  // Holds a pointer to the flag, which therefore has to outlive the render.
  RenderControl control;
  int calls = 0;
  control.cancel = &cancel;
  control.onProgress = [&](std::int64_t done, std::int64_t total) {
    EXPECT_EQ(total, 44100);
    EXPECT_LE(done, total);
    if (++calls == 2)
      cancel = true;
  };
  // Cancelling is reported by a false result, not by an exception.
  EXPECT_FALSE(renderToFile(loaded, out, 0, 1.0, control));
  // The flag set in the second call is seen before a third one.
  EXPECT_EQ(calls, 2);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"doc.crv", "keep.wav"}));
  std::ifstream in(out);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "old sound");
}

TEST(RenderCommand, ProgressReachesTheTotal) {
  TempDir dir;
  Document doc;
  doc.open(saveTestDocument(dir));
  std::vector<std::int64_t> seen;
  RenderControl control;
  control.onProgress = [&](std::int64_t done, std::int64_t) { seen.push_back(done); };
  EXPECT_TRUE(renderToFile(doc, dir.file("p.wav"), 0, 0.5, control));
  // Progress starts at 0 and moves in blocks of 8192 frames; the last block is shorter and ends at
  // the total, 0.5 * 44100 = 22050.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 8192, 16384, 22050}));
}

} // namespace

namespace {

TEST(RenderToFile, RefusesWhatCannotBeRendered) {
  TempDir dir;
  Document doc;
  EXPECT_THROW(renderToFile(doc, dir.file("a.wav"), 0, 1), std::runtime_error); // no filters
  // With a filter present, the calls below fail for their own reason and not for the empty
  // document. Their exception type differs too: invalid_argument is no runtime_error.
  doc.addFilter();
  EXPECT_THROW(renderToFile(doc, dir.file("a.mp3"), 0, 1), std::invalid_argument);
  EXPECT_THROW(renderToFile(doc, dir.file("a.wav"), 0, -0.5), std::invalid_argument);
  // NaN needs a case of its own, since a test for less than zero is false for it.
  EXPECT_THROW(renderToFile(doc, dir.file("a.wav"), 0, std::nan("")), std::invalid_argument);
  // The refusals leave nothing behind, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(RenderToFile, FrameCountRoundsHalvesToEven) {
  EXPECT_EQ(renderFrameCount(0), 0);
  EXPECT_EQ(renderFrameCount(1), 44100);
  // Half a frame gives 0 and one and a half give 2; rounding halves up would turn the first into
  // 1.
  EXPECT_EQ(renderFrameCount(0.5 / 44100), 0);
  EXPECT_EQ(renderFrameCount(1.5 / 44100), 2);
  EXPECT_EQ(renderFrameCount(60), 2646000);
}

} // namespace

} // namespace quellora
