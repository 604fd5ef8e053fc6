// Reading a recording, its spectrogram, and a design matched to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sndfile.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "doc/Document.h"
#include "doc/RecordingMatch.h"
#include "doc/RenderFile.h"
#include "doc/Spectrogram.h"
#include "doc_test_support.h"

namespace quellora {

namespace {

// Writes Samples (interleaved, Channels per frame) as a float WAV file.
void writeWav(const std::string& path, const std::vector<float>& samples, int rate,
              int channels = 1) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // ASSERT works here because the helper returns void, and a failure leaves only the helper: the
  // calling test goes on and then fails on the file it cannot read.
  ASSERT_NE(file, nullptr);
  // sf_writef_float counts frames, not single values, so the size is divided by the channels:
  // 192000 interleaved stereo values are 96000 frames.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(file);
}

std::vector<float> sine(double seconds, int rate, double amplitude, double frequency,
                        double offset = 0.0) {
  // The count is cut to whole samples: 0.5 s at 44100 Hz gives 22050.
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(
        offset + amplitude * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
  return samples;
}

std::string readError(const std::string& path, double start = 0.0,
                      std::optional<double> duration = std::nullopt) {
  // An empty result means the recording was accepted. An exception of a type not derived from
  // std::runtime_error passes through and fails the test.
  try {
    readRecording(path, start, duration);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// A design of one node on every curve, its amplitude stepping from Level
// to Later at Change seconds when that is given.
std::unique_ptr<Document> stillDesign(double level, std::optional<double> change = std::nullopt,
                                      double later = 0.0) {
  auto doc = std::make_unique<Document>();
  doc->setSource({SourceColor::Pink, 0.0});
  const auto node = [](double x, double y) {
    CurveNode n;
    n.x = x;
    n.y = y;
    return n;
  };
  const struct {
    FilterType type;
    double frequency, bandwidth, gain;
  } sections[] = {{FilterType::LowPass, 3000.0, 20.0, 0.0}, {FilterType::Peak, 700.0, 40.0, 2.0}};
  // Each section gets a single node per curve at 0 s, in the order frequency, bandwidth, gain, so
  // that nothing in the filters moves with time.
  for (const auto& s : sections) {
    const int i = doc->addFilter();
    doc->setFilterType(i, s.type);
    doc->filter(i).curve(0).addNode(node(0.0, s.frequency));
    doc->filter(i).curve(1).addNode(node(0.0, s.bandwidth));
    doc->filter(i).curve(2).addNode(node(0.0, s.gain));
  }
  doc->ampCurve().addNode(node(0.0, level));
  // With a change at 5 s from -1 to -4 the nodes stand at 0 and 5 s (-1) and at 5.5 and 20 s (-4).
  // The second node at the old level keeps the curve from sloping down from 0 s, and the change
  // must stay below 19.5 s to keep the nodes in order.
  if (change) {
    doc->ampCurve().addNode(node(*change, level));
    doc->ampCurve().addNode(node(*change + 0.5, later));
    doc->ampCurve().addNode(node(20.0, later));
  }
  return doc;
}

// Renders Seconds of Doc into a float WAV file and reads it back.
Recording recordingOf(Document& doc, const TempDir& dir, double seconds) {
  RenderSettings settings;
  settings.duration = seconds;
  settings.channels = 1;
  settings.bits = SampleBits::Float32;
  // The fixed seed gives the same noise on each run, so the tolerances of the tests below meet the
  // same recording each time.
  settings.seed = 0x13579BDF;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
  // function returns a Recording.
  EXPECT_TRUE(renderAudioFile(doc, dir.file("still.wav"), settings));
  return readRecording(dir.file("still.wav"));
}

} // namespace

TEST(RecordingMatch, RefusesWhatHoldsNothingToMatch) {
  TempDir dir;
  writeWav(dir.file("short.wav"), sine(0.5, 44100, 0.5, 440.0), 44100);
  // Two seconds of zeros are long enough to pass the length check, so that the silence is what
  // gets refused.
  writeWav(dir.file("silent.wav"), std::vector<float>(44100 * 2, 0.0f), 44100);
  writeWav(dir.file("long.wav"), sine(3.0, 44100, 0.5, 440.0), 44100);
  std::ofstream(dir.file("text.wav")) << "not a sound";
  struct Case {
    std::string file;
    double start;
    std::optional<double> duration;
    std::string says;
  };
  // The length that counts is what remains after the start and the duration are applied: 2.5 s
  // into the 3 s file leaves 0.5 s, and so does asking for 0.5 s of it. A start past the end has a
  // message of its own. For the unreadable files only the beginning of the message is given, as
  // the reason follows it.
  const Case cases[] = {
      {"short.wav", 0.0, std::nullopt, "the recording is 0.50 s long; a match needs at least 1 s"},
      {"long.wav", 2.5, std::nullopt, "the recording is 0.50 s long; a match needs at least 1 s"},
      {"long.wav", 0.0, 0.5, "the recording is 0.50 s long; a match needs at least 1 s"},
      {"long.wav", 4.0, std::nullopt,
       "the start 4.00 s lies beyond the end of the 3.00 s recording"},
      {"silent.wav", 0.0, std::nullopt, "the recording is silent (below -90 dBFS)"},
      {"text.wav", 0.0, std::nullopt, "cannot read the recording: "},
      {"missing.wav", 0.0, std::nullopt, "cannot read the recording: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Searching backwards from position 0 can match only at the very beginning, so this is a test
    // for a prefix: 0 when the message starts with the text, npos otherwise.
    EXPECT_EQ(readError(dir.file(c.file), c.start, c.duration).rfind(c.says, 0), 0u)
        << readError(dir.file(c.file), c.start, c.duration);
  }
}

TEST(RecordingMatch, MixesChannelsRemovesDcAndCountsClipping) {
  TempDir dir;
  std::vector<float> stereo;
  // The offset lifts the peaks to 1.2, so the clamp below flattens them at 1.0 and makes runs of
  // clipped samples. The troughs reach only -0.8 and stay whole.
  const std::vector<float> left = sine(2.0, 48000, 1.0, 100.0, 0.2);
  for (float v : left) {
    stereo.push_back(std::clamp(v, -1.0f, 1.0f));
    stereo.push_back(0.2f);
  }
  writeWav(dir.file("stereo.wav"), stereo, 48000, 2);
  // One second from the middle of a two second file, so both the start and the duration have to be
  // honoured. The samples come back as one channel: 48000 values, not 96000, while the channels
  // field still tells of the file's two.
  const Recording r = readRecording(dir.file("stereo.wav"), 0.5, 1.0);
  EXPECT_EQ(r.sampleRate, 48000);
  EXPECT_EQ(r.channels, 2);
  EXPECT_DOUBLE_EQ(r.start, 0.5);
  EXPECT_EQ(r.samples.size(), 48000u);
  EXPECT_NEAR(r.seconds(), 1.0, 1e-9);
  EXPECT_GT(r.clippedSamples, 0);
  // Flattening the peaks takes about 0.027 off the left channel's mean, leaving 0.173. Averaged
  // with the constant 0.2 on the right that is about 0.186, within the tolerance.
  EXPECT_NEAR(r.dcOffset, 0.2, 0.02);
  double mean = 0.0;
  for (float v : r.samples)
    mean += v;
  EXPECT_NEAR(mean / r.samples.size(), 0.0, 1e-6);
}

TEST(RecordingMatch, AnalysesARecordingAsARenderOfTheSameSamples) {
  TempDir dir;
  Document doc;
  doc.open(testData("../../examples/wind.crv"));
  RenderSettings settings;
  settings.duration = 3.0;
  settings.channels = 1;
  settings.bits = SampleBits::Float32;
  ASSERT_TRUE(renderAudioFile(doc, dir.file("wind.wav"), settings));
  const Recording r = readRecording(dir.file("wind.wav"));
  AnalysisRequest request;
  // Twenty columns of 0.1 s from 0.5 s end at 2.5 s, inside the 3 s that were rendered.
  request.start = 0.5;
  request.columnSeconds = 0.1;
  request.columns = 20;
  const std::optional<Spectrogram> recorded = analyseRecording(r, request);
  const std::unique_ptr<Document> copy = doc.clone();
  const std::optional<Spectrogram> rendered = analyseRender(*copy, request);
  ASSERT_TRUE(recorded && rendered);
  // Two renders of the same design differ by their noise alone: on average
  // the levels agree.
  ASSERT_EQ(recorded->db.size(), rendered->db.size());
  // The differences keep their signs, so that noise above and below cancels; a sum of absolute
  // differences would grow with the noise itself.
  double sum = 0.0;
  for (std::size_t i = 0; i < rendered->db.size(); ++i)
    sum += recorded->db[i] - rendered->db[i];
  EXPECT_NEAR(sum / static_cast<double>(rendered->db.size()), 0.0, 0.5);
}

TEST(RecordingMatch, GivesADesignThatPlays) {
  TempDir dir;
  std::vector<float> samples = sine(2.0, 44100, 0.3, 440.0);
  writeWav(dir.file("tone.wav"), samples, 44100);
  const Recording r = readRecording(dir.file("tone.wav"));
  const std::optional<MatchResult> result = matchRecording(r, MatchSettings{});
  ASSERT_TRUE(result && result->design);
  EXPECT_GE(result->design->filterCount(), 1);
  EXPECT_GE(result->design->ampCurve().count(), 2);
}

TEST(RecordingMatch, AStillRecordingGivesFlatCurves) {
  TempDir dir;
  const std::unique_ptr<Document> still = stillDesign(-1.0);
  const std::optional<MatchResult> result =
      matchRecording(recordingOf(*still, dir, 8.0), MatchSettings{});
  ASSERT_TRUE(result);
  const Document& doc = *result->design;
  // These pointers lead into the design that the result owns, so the result has to outlive them.
  std::vector<const Curve*> curves{&doc.ampCurve()};
  for (const auto& filter : doc.filters())
    for (int k = 0; k < filter->paramCount(); ++k)
      curves.push_back(&filter->curve(k));
  for (const Curve* curve : curves) {
    SCOPED_TRACE(curve->name);
    // Two nodes of equal height whose facing handles have no vertical offset leave nothing to bend
    // the curve between them. The handles on the outer sides are not checked, as no segment lies
    // there.
    ASSERT_EQ(curve->count(), 2);
    EXPECT_EQ(curve->nodes(0).y, curve->nodes(1).y);
    EXPECT_EQ(curve->nodes(0).yOut, 0.0);
    EXPECT_EQ(curve->nodes(1).yIn, 0.0);
  }
}

TEST(RecordingMatch, AStillStretchStaysStillBeforeAChange) {
  TempDir dir;
  const std::unique_ptr<Document> design = stillDesign(-1.0, 5.0, -4.0);
  const std::optional<MatchResult> result =
      matchRecording(recordingOf(*design, dir, 10.0), MatchSettings{});
  ASSERT_TRUE(result);
  const Document& doc = *result->design;
  // The range of the curve from 0.5 to 4.5 s, half a second clear of both the beginning and the
  // change at 5 s. Relative gives a ratio, for frequencies: 700 to 770 Hz counts as 0.1. Otherwise
  // it is a plain difference in the curve's unit.
  const auto spread = [](const Curve& curve, bool relative) {
    double low = 1e300, high = -1e300;
    for (double t = 0.5; t <= 4.5; t += 0.05) {
      const double v = curveValueAt(curve, t);
      low = std::min(low, v);
      high = std::max(high, v);
    }
    return relative ? high / low - 1.0 : high - low;
  };
  // The step of 6 dB (3 in the curve's unit) is followed, the still
  // stretch before it holds within a dB.
  EXPECT_NEAR(curveValueAt(doc.ampCurve(), 8.0) - curveValueAt(doc.ampCurve(), 2.0), -3.0, 0.5);
  EXPECT_LT(spread(doc.ampCurve(), false), 0.5);
  for (const auto& filter : doc.filters()) {
    SCOPED_TRACE(filter->name());
    EXPECT_LT(spread(filter->curve(0), true), 0.1);
    EXPECT_LT(spread(filter->curve(1), false), 5.0);
    EXPECT_LT(spread(filter->curve(2), false), 0.5);
  }
}

TEST(RecordingMatch, RefusesSettingsOutsideTheirRanges) {
  TempDir dir;
  writeWav(dir.file("tone.wav"), sine(2.0, 44100, 0.3, 440.0), 44100);
  const Recording r = readRecording(dir.file("tone.wav"));
  const struct {
    MatchSettings settings;
    const char* says;
  } cases[] = {
      {{0, 2.0, std::nullopt}, "a match needs 1 to 16 filters"},
      {{17, 2.0, std::nullopt}, "a match needs 1 to 16 filters"},
      {{6, 0.05, std::nullopt}, "a match needs 0.1 to 20 nodes per second"},
      {{6, 25.0, std::nullopt}, "a match needs 0.1 to 20 nodes per second"},
      {{6, std::nan(""), std::nullopt}, "a match needs 0.1 to 20 nodes per second"},
  };
  for (const auto& c : cases) {
    try {
      matchRecording(r, c.settings);
      // Reached only when the settings were accepted; the message names the refusal that was
      // expected.
      ADD_FAILURE() << c.says;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.says);
    }
  }
}

TEST(RecordingMatch, ReportsProgressAndStopsWhenCancelled) {
  TempDir dir;
  const std::unique_ptr<Document> design = stillDesign(-1.0, 2.0, -3.0);
  const Recording r = recordingOf(*design, dir, 4.0);
  std::vector<double> parts;
  ASSERT_TRUE(matchRecording(r, MatchSettings{}, [&](double part) { parts.push_back(part); }));
  ASSERT_FALSE(parts.empty());
  // is_sorted allows equal neighbours, so a part may be reported twice but must not fall back.
  EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
  EXPECT_GE(parts.front(), 0.0);
  EXPECT_EQ(parts.back(), 1.0);

  // Cancelled from the start, and part way through.
  std::atomic<bool> cancel{true};
  // The empty braces pass no progress function, so cancelling has to work without one. A cancelled
  // match returns an empty optional and does not throw.
  EXPECT_FALSE(matchRecording(r, MatchSettings{}, {}, &cancel));
  cancel = false;
  // The flag is raised from inside the progress call, so the match has to look at it again after
  // it has begun. It was lowered above because the first case left it set.
  const auto cancelHalfWay = [&](double part) {
    if (part >= 0.5)
      cancel = true;
  };
  EXPECT_FALSE(matchRecording(r, MatchSettings{}, cancelHalfWay, &cancel));
}

// A recording at a low rate: every frequency stays below half of it, and
// the design renders at that rate.
TEST(RecordingMatch, KeepsFrequenciesBelowHalfTheRate) {
  TempDir dir;
  const std::unique_ptr<Document> design = stillDesign(-1.0, 2.0, -3.0);
  RenderSettings settings;
  settings.duration = 4.0;
  settings.sampleRate = 8000;
  settings.channels = 1;
  settings.bits = SampleBits::Float32;
  ASSERT_TRUE(renderAudioFile(*design, dir.file("low.wav"), settings));
  const Recording r = readRecording(dir.file("low.wav"));
  MatchSettings match;
  // The most filters a match accepts, which gives the frequency limit the most chances to be
  // broken.
  match.filters = 16;
  const std::optional<MatchResult> result = matchRecording(r, match);
  ASSERT_TRUE(result);
  for (const auto& filter : result->design->filters())
    for (int i = 0; i < filter->curve(0).count(); ++i) {
      const CurveNode& n = filter->curve(0).nodes(i);
      // The handles are offsets from the node, so their ends are checked as well: a node at 3900
      // Hz with a handle of +200 would fail although the node itself lies below 4000.
      for (double v : {n.y, n.y + n.yIn, n.y + n.yOut}) {
        EXPECT_GE(v, 20.0);
        EXPECT_LT(v, 4000.0);
      }
    }
  // Only the duration changes; the settings keep the 8000 Hz, so the design is rendered at the
  // rate of its recording.
  settings.duration = 1.0;
  EXPECT_TRUE(renderAudioFile(*result->design, dir.file("again.wav"), settings));
}

} // namespace quellora
