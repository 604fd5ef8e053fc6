// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/RecordingMatch.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "curve/Curve.h"
#include "curve/CurveReader.h"
#include "curve/Undo.h"
#include "doc/ChainFit.h"
#include "doc/CurveLimits.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
#include "doc/TimeFrequencyMap.h"
#include "doc/TrackFit.h"
#include "synth/SampleFormats.h"

namespace quellora {

namespace {

// A recording quieter than this (RMS, full scale 1.0) holds nothing to match.
constexpr double SilenceRms = 3.1623e-5; // -90 dBFS
// A file's samples at or beyond this count as clipped: the largest 16-bit
// value and all above.
constexpr double ClipLevel = 32767.0 / 32768.0;
constexpr double ShortestRecording = 1.0;

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

// Closes a libsndfile handle on every path.
struct SoundFile {
  SNDFILE* handle = nullptr;
  ~SoundFile() {
    if (handle)
      sf_close(handle);
  }
};

} // namespace

double Recording::seconds() const {
  return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0.0;
}

Recording readRecording(const std::string& path, double start, std::optional<double> duration) {
  if (!std::isfinite(start) || start < 0.0)
    throw std::runtime_error("the start must be a number of seconds from 0 on");
  if (duration && !(std::isfinite(*duration) && *duration > 0.0))
    throw std::runtime_error("the duration must be a number of seconds above 0");
  SF_INFO info{};
  SoundFile file;
  file.handle = sf_open(path.c_str(), SFM_READ, &info);
  if (!file.handle)
    throw std::runtime_error(std::string("cannot read the recording: ") + sf_strerror(nullptr));
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames <= 0)
    throw std::runtime_error("the recording holds no sound");
  if (info.samplerate < MinRenderSampleRate || info.samplerate > MaxRenderSampleRate)
    throw std::runtime_error("the recording's rate of " + std::to_string(info.samplerate) +
                             " Hz lies outside 8000 to 192000 Hz");
  Recording recording;
  recording.path = path;
  recording.sampleRate = info.samplerate;
  recording.channels = info.channels;
  recording.start = start;
  const double fileSeconds = static_cast<double>(info.frames) / info.samplerate;
  const auto first = static_cast<sf_count_t>(std::llround(start * info.samplerate));
  if (first >= info.frames)
    throw std::runtime_error("the start " + secondsText(start) + " s lies beyond the end of the " +
                             secondsText(fileSeconds) + " s recording");
  sf_count_t frames = info.frames - first;
  if (duration)
    frames = std::min<sf_count_t>(frames, std::llround(*duration * info.samplerate));
  if (static_cast<double>(frames) / info.samplerate < ShortestRecording)
    throw std::runtime_error("the recording is " +
                             secondsText(static_cast<double>(frames) / info.samplerate) +
                             " s long; a match needs at least 1 s");
  if (first > 0 && sf_seek(file.handle, first, SEEK_SET) < 0)
    throw std::runtime_error(std::string("cannot read the recording: ") + sf_strerror(file.handle));

  // Read in pieces and mixed at once, so that a long multichannel file
  // never sits in memory whole.
  constexpr sf_count_t Piece = 65536;
  std::vector<float> buffer(static_cast<std::size_t>(Piece * info.channels));
  recording.samples.reserve(static_cast<std::size_t>(frames));
  sf_count_t left = frames;
  while (left > 0) {
    const sf_count_t got = sf_readf_float(file.handle, buffer.data(), std::min(Piece, left));
    if (got <= 0)
      break;
    for (sf_count_t i = 0; i < got; ++i) {
      double sum = 0.0;
      for (int ch = 0; ch < info.channels; ++ch) {
        const float v = buffer[static_cast<std::size_t>(i * info.channels + ch)];
        recording.clippedSamples += std::abs(v) >= ClipLevel;
        sum += std::isfinite(v) ? v : 0.0;
      }
      recording.samples.push_back(static_cast<float>(sum / info.channels));
    }
    left -= got;
  }
  if (recording.seconds() < ShortestRecording)
    throw std::runtime_error("the recording is " + secondsText(recording.seconds()) +
                             " s long; a match needs at least 1 s");

  double mean = 0.0;
  for (float v : recording.samples)
    mean += v;
  mean /= static_cast<double>(recording.samples.size());
  double power = 0.0;
  for (float& v : recording.samples) {
    v = static_cast<float>(v - mean);
    power += static_cast<double>(v) * v;
  }
  recording.dcOffset = mean;
  if (std::sqrt(power / static_cast<double>(recording.samples.size())) < SilenceRms)
    throw std::runtime_error("the recording is silent (below -90 dBFS)");
  return recording;
}

std::optional<Spectrogram> analyseRecording(const Recording& recording,
                                            const AnalysisRequest& request) {
  AnalysisRequest asked = request;
  asked.sampleRate = recording.sampleRate;
  return analyseSamples(recording.samples.data(), recording.samples.size(), ValueFullScale, asked);
}

namespace {

// The analysis' columns, and the frames the chain is fitted at: each frame
// the mean power of the columns within TargetSpread of its centre.
constexpr double AnalysisSeconds = 0.05;
constexpr double FitSeconds = 0.1;
constexpr double TargetSpread = 0.15;
constexpr int PointsPerOctave = 6;
// The fitted band: from below the lowest third octave the ear's grouping
// counts to above the highest.
constexpr double LowestFitFrequency = 44.0;
constexpr double HighestFitFrequency = 18000.0;
// How strongly a frame's fit is held toward the frame before it and
// toward the fit of the whole recording.
constexpr double PreviousHold = 3.0;
constexpr double OverallHold = 0.3;
constexpr int FrameIterations = 8;
// How many frames, chosen for how their shapes differ, judge a chain.
constexpr int ExampleFrames = 6;
// How many of the frames' fits are tried as fits of the whole recording.
constexpr std::size_t MostRestarts = 8;
// Errors count in units of each point's noise, which is taken to be at
// least this (dB squared): below it the model is not to be trusted.
constexpr double LeastVariance = 0.25;
// How much better than the frame before a frame's own fit must be, in
// times the lowering a fit of as many unknowns finds in noise alone.
constexpr double ChangeSignificance = 4.0;
// A parameter's course is averaged over this many seconds either side
// before it becomes a curve: finer detail than the nodes hold is noise.
constexpr double TrackSpread = 0.3;
constexpr double NodeGrid = 0.05;
constexpr double MinNodeGap = 0.05;
// What each curve may differ from the fitted course: as much as changes
// the shape of the response by ShapeTolerance (a parameter that hardly
// shapes it at a moment may wander there), but no more than the widest
// and no less than the finest of these.
constexpr double ShapeTolerance = 0.5;               // dB
constexpr double FrequencyTolerance[] = {0.04, 1.0}; // of the frequency
constexpr double BandwidthTolerance[] = {3.0, 40.0}; // percent
constexpr double GainTolerance[] = {0.3, 6.0};       // dB as the curve holds it
constexpr double AmplitudeTolerance = 0.3;
// Below this the DC taken away goes unmentioned.
constexpr double NotableOffset = 0.005;

constexpr std::int32_t SectionColors[] = {0x2060C0, 0xE08030, 0x40A020, 0xC040A0,
                                          0x20A0C0, 0x6040E0, 0xA0A020, 0x4080FF};

void checkSettings(const MatchSettings& settings) {
  if (settings.filters < 1 || settings.filters > MaxMatchFilters)
    throw std::invalid_argument("a match needs 1 to 16 filters");
  if (!(settings.nodesPerSecond >= MinMatchDetail && settings.nodesPerSecond <= MaxMatchDetail))
    throw std::invalid_argument("a match needs 0.1 to 20 nodes per second");
}

// The recording's levels at the fitting points, frame by frame.
struct Target {
  int frames = 0;
  int points = 0;
  std::vector<double> db;
  const double* frame(int f) const {
    return db.data() + static_cast<std::size_t>(f) * static_cast<std::size_t>(points);
  }
};

Target targetOf(const Spectrogram& analysis, const FitPoints& points, double seconds) {
  const int rows = analysis.axis.rows;
  const int count = static_cast<int>(points.frequencies.size());
  // The rows within a twelfth of an octave of each point, or the nearest.
  std::vector<std::pair<int, int>> spans;
  for (double f : points.frequencies) {
    const double a = analysis.axis.rowOf(f * std::pow(2.0, 1.0 / 12));
    const double b = analysis.axis.rowOf(f * std::pow(2.0, -1.0 / 12));
    int first = std::clamp(static_cast<int>(std::ceil(a)), 0, rows - 1);
    int last = std::clamp(static_cast<int>(std::floor(b)), 0, rows - 1);
    if (last < first)
      first = last = std::clamp(static_cast<int>(std::lround(analysis.axis.rowOf(f))), 0, rows - 1);
    spans.push_back({first, last});
  }
  std::vector<double> columnPower(static_cast<std::size_t>(analysis.columns) *
                                  static_cast<std::size_t>(count));
  for (int c = 0; c < analysis.columns; ++c) {
    const float* column = analysis.db.data() + static_cast<std::size_t>(c) * rows;
    for (int p = 0; p < count; ++p) {
      double sum = 0.0;
      int n = 0;
      for (int r = spans[static_cast<std::size_t>(p)].first;
           r <= spans[static_cast<std::size_t>(p)].second; ++r)
        if (std::isfinite(column[r])) {
          sum += std::pow(10.0, column[r] / 10.0);
          ++n;
        }
      columnPower[static_cast<std::size_t>(c) * count + p] = n > 0 ? sum / n : 0.0;
    }
  }
  Target target;
  target.frames = std::max(1, static_cast<int>(seconds / FitSeconds));
  target.points = count;
  target.db.resize(static_cast<std::size_t>(target.frames) * count);
  for (int f = 0; f < target.frames; ++f) {
    const double t = (f + 0.5) * FitSeconds;
    const int first = std::max(0, static_cast<int>(std::ceil((t - TargetSpread - analysis.start) /
                                                             analysis.columnSeconds)));
    const int last = std::min(
        analysis.columns - 1,
        static_cast<int>(std::floor((t + TargetSpread - analysis.start) / analysis.columnSeconds)));
    for (int p = 0; p < count; ++p) {
      double sum = 0.0;
      for (int c = first; c <= last; ++c)
        sum += columnPower[static_cast<std::size_t>(c) * count + p];
      const double mean = last >= first ? sum / (last - first + 1) : 0.0;
      target.db[static_cast<std::size_t>(f) * count + p] = 10.0 * std::log10(std::max(mean, 1e-30));
    }
  }
  return target;
}

// The variance of each point's level from one frame to the next that
// noise alone gives: half the median squared difference of frames far
// enough apart to share no sample (a median ignores the recording's real
// changes), taken to the mean of the squares' distribution. A column's
// transform spans windowSeconds.
std::vector<double> noiseVariances(const Target& target, double windowSeconds) {
  const int lag = std::max(
      1, std::min(target.frames - 1,
                  static_cast<int>(std::ceil((2 * TargetSpread + windowSeconds) / FitSeconds))));
  std::vector<double> variances(static_cast<std::size_t>(target.points), 1.0);
  if (target.frames <= lag)
    return variances;
  constexpr double MedianOfSquares = 0.455; // of a squared normal variable
  constexpr double Least = 1e-4;
  std::vector<double> squares(static_cast<std::size_t>(target.frames - lag));
  for (int p = 0; p < target.points; ++p) {
    for (int f = lag; f < target.frames; ++f) {
      const double d = target.frame(f)[p] - target.frame(f - lag)[p];
      squares[static_cast<std::size_t>(f - lag)] = d * d / 2.0;
    }
    const auto middle = squares.begin() + static_cast<std::ptrdiff_t>(squares.size() / 2);
    std::nth_element(squares.begin(), middle, squares.end());
    variances[static_cast<std::size_t>(p)] = std::max(*middle / MedianOfSquares, Least);
  }
  return variances;
}

// Frames whose shapes differ most from the mean's and from each other's
// (each the farthest from those taken before), at most Count.
std::vector<const double*> exampleFrames(const Target& target, const std::vector<double>& mean,
                                         const std::vector<double>& weights, int count) {
  const auto centred = [&](const double* levels) {
    std::vector<double> r(static_cast<std::size_t>(target.points));
    double sum = 0.0, weightSum = 0.0;
    for (int p = 0; p < target.points; ++p) {
      r[static_cast<std::size_t>(p)] = levels[p];
      sum += weights[static_cast<std::size_t>(p)] * levels[p];
      weightSum += weights[static_cast<std::size_t>(p)];
    }
    for (double& v : r)
      v -= sum / weightSum;
    return r;
  };
  const auto distance = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t p = 0; p < a.size(); ++p)
      sum += weights[p] * (a[p] - b[p]) * (a[p] - b[p]);
    return sum;
  };
  std::vector<std::vector<double>> shapes;
  for (int f = 0; f < target.frames; ++f)
    shapes.push_back(centred(target.frame(f)));
  std::vector<double> nearest(shapes.size());
  const std::vector<double> middle = centred(mean.data());
  for (std::size_t f = 0; f < shapes.size(); ++f)
    nearest[f] = distance(shapes[f], middle);
  std::vector<const double*> examples;
  while (static_cast<int>(examples.size()) < std::min(count, target.frames)) {
    const auto far = static_cast<std::size_t>(std::max_element(nearest.begin(), nearest.end()) -
                                              nearest.begin());
    examples.push_back(target.frame(static_cast<int>(far)));
    for (std::size_t f = 0; f < shapes.size(); ++f)
      nearest[f] = std::min(nearest[f], distance(shapes[f], shapes[far]));
  }
  return examples;
}

std::vector<double> meanTarget(const Target& target) {
  std::vector<double> mean(static_cast<std::size_t>(target.points), 0.0);
  for (int f = 0; f < target.frames; ++f)
    for (int p = 0; p < target.points; ++p)
      mean[static_cast<std::size_t>(p)] += target.frame(f)[p] / target.frames;
  return mean;
}

std::vector<double> sourceLevels(SourceColor color, const FitPoints& points) {
  std::vector<double> levels;
  for (double f : points.frequencies)
    levels.push_back(sourceLevelDb(color, f, static_cast<float>(points.rate)));
  return levels;
}

// Values averaged over Spread seconds either side (in log when Log).
std::vector<double> smoothed(const std::vector<double>& values, double spread, bool log) {
  const int reach = static_cast<int>(std::lround(spread / FitSeconds));
  const int n = static_cast<int>(values.size());
  std::vector<double> result(values.size());
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    int count = 0;
    for (int j = std::max(0, i - reach); j <= std::min(n - 1, i + reach); ++j, ++count)
      sum +=
          log ? std::log(values[static_cast<std::size_t>(j)]) : values[static_cast<std::size_t>(j)];
    result[static_cast<std::size_t>(i)] = log ? std::exp(sum / count) : sum / count;
  }
  return result;
}

void setNodes(Curve& curve, const std::vector<CurveNode>& nodes) {
  curve.clear();
  curve.reserveNodes(static_cast<int>(nodes.size()));
  for (const CurveNode& node : nodes)
    curve.addNode(node);
}

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The caller's progress report and cancel flag.
struct Progress {
  const std::function<void(double)>& onProgress;
  const std::atomic<bool>* cancel;

  void report(double part) const {
    if (onProgress)
      onProgress(part);
  }
  bool cancelled() const { return cancel && cancel->load(); }
};

// What the match works from: the recording's levels at the fitting points,
// frame by frame and on average, and how steady each point reads.
struct Analysis {
  FitPoints points;
  Target target;
  std::vector<double> overall;
  std::vector<double> weights;
};

std::optional<Analysis> analysisOf(const Recording& recording, const Progress& progress) {
  const double seconds = recording.seconds();
  const double rate = recording.sampleRate;
  AnalysisRequest request;
  request.columnSeconds = AnalysisSeconds;
  request.columns = std::max(1, static_cast<int>(seconds / AnalysisSeconds));
  request.start = AnalysisSeconds / 2;
  request.cancel = progress.cancel;
  request.onProgress = [&](double part) { progress.report(0.2 * part); };
  const std::optional<Spectrogram> spectrogram = analyseRecording(recording, request);
  if (!spectrogram)
    return std::nullopt;
  Analysis analysis;
  analysis.points = fitPoints(LowestFitFrequency, std::min(HighestFitFrequency, 0.49 * rate),
                              PointsPerOctave, rate);
  analysis.points.lowestFrequency = MapLowestFrequency;
  analysis.points.highestFrequency = std::min(MapHighestFrequency, 0.48 * rate);
  analysis.target = targetOf(*spectrogram, analysis.points, seconds);
  analysis.overall = meanTarget(analysis.target);
  // Each point weighs as the inverse of its noise, down to what the model
  // can be trusted to: low points hold few bins and read unsteadily.
  for (double v : noiseVariances(analysis.target, spectrogram->size / rate))
    analysis.weights.push_back(1.0 / std::max(v, LeastVariance));
  return analysis;
}

// The source colour and the chain's sections, fitted to the whole
// recording.
struct Chain {
  SourceColor color = SourceColor::White;
  std::optional<ChainFit> fit;
  std::vector<ChainSection> sections;
};

// The colour asked for, or the one whose chain leaves least of the
// recording (for its number of parameters).
std::optional<Chain> chainOf(const Analysis& analysis, const MatchSettings& settings,
                             const Progress& progress) {
  const std::vector<const double*> examples =
      exampleFrames(analysis.target, analysis.overall, analysis.weights, ExampleFrames);
  std::vector<SourceColor> colors{SourceColor::White, SourceColor::Pink, SourceColor::Brown};
  if (settings.source)
    colors = {*settings.source};
  Chain chain;
  double best = std::numeric_limits<double>::infinity();
  for (SourceColor color : colors) {
    ChainFit fit(analysis.points, sourceLevels(color, analysis.points), analysis.weights);
    double score = 0.0;
    std::vector<ChainSection> sections =
        fit.chooseSections(analysis.overall.data(), examples, settings.filters, &score);
    if (score < best) {
      best = score;
      chain.color = color;
      chain.sections = std::move(sections);
      chain.fit.emplace(std::move(fit));
    }
    if (progress.cancelled())
      return std::nullopt;
  }
  // Settled fully: the frames' fits start from it and are measured
  // against it.
  chain.fit->fit(chain.sections, analysis.overall.data(), {}, 100);
  // A recording whose shape the source alone gives still needs a filter to
  // play: a flat peak, ready to be shaped.
  if (chain.sections.empty())
    chain.sections.push_back({FilterType::Peak, 1000.0, 50.0, 0.0});
  return chain;
}

using FrameSections = std::vector<std::vector<ChainSection>>;

// Frame after frame, each fit starting from and held toward the one
// before, so that the sections move continuously; and kept only when it
// fits the frame better than the one before by more than the noise would,
// so that a still stretch keeps still sections. Progress runs From..To.
std::optional<FrameSections> trackFrames(const Chain& chain, const Target& target,
                                         const Progress& progress, double from, double to) {
  int unknowns = 0;
  for (const ChainSection& s : chain.sections)
    unknowns += filterTypeInfo(s.type).paramCount;
  const double significant = ChangeSignificance * unknowns;
  FrameSections frames;
  std::vector<ChainSection> previous = chain.sections;
  for (int f = 0; f < target.frames; ++f) {
    if (progress.cancelled())
      return std::nullopt;
    progress.report(from + (to - from) * f / target.frames);
    std::vector<ChainSection> sections = previous;
    const double before = chain.fit->cost(previous, target.frame(f));
    chain.fit->fit(sections, target.frame(f),
                   {{&previous, PreviousHold}, {&chain.sections, OverallHold}}, FrameIterations);
    if (before - chain.fit->cost(sections, target.frame(f)) < significant)
      sections = previous;
    frames.push_back(sections);
    previous = std::move(sections);
  }
  return frames;
}

// A frame that left the whole recording's fit for good may have found a
// better fit of the whole: then that, else nothing.
std::optional<std::vector<ChainSection>> betterOverall(const Chain& chain, const Analysis& analysis,
                                                       const FrameSections& frames) {
  int unknowns = 0;
  for (const ChainSection& s : chain.sections)
    unknowns += filterTypeInfo(s.type).paramCount;
  const double* overall = analysis.overall.data();
  double bestCost = chain.fit->cost(chain.sections, overall) -
                    ChangeSignificance * unknowns / std::max(1, analysis.target.frames);
  std::vector<std::size_t> changes;
  for (std::size_t f = 1; f < frames.size(); ++f)
    if (frames[f] != frames[f - 1])
      changes.push_back(f);
  std::optional<std::vector<ChainSection>> better;
  const std::size_t every = changes.size() / MostRestarts + 1;
  for (std::size_t c = 0; c < changes.size(); c += every) {
    std::vector<ChainSection> candidate = frames[changes[c]];
    chain.fit->fit(candidate, overall, {}, 30);
    const double cost = chain.fit->cost(candidate, overall);
    if (cost < bestCost) {
      bestCost = cost;
      better = std::move(candidate);
    }
  }
  return better;
}

// The settings every curve of the design shares.
TrackFitSettings curveSettings(double seconds, const MatchSettings& settings) {
  TrackFitSettings fit;
  fit.end = std::max(NodeGrid, std::floor(seconds / NodeGrid + 1e-9) * NodeGrid);
  fit.maxNodes =
      std::max(2, static_cast<int>(std::floor(settings.nodesPerSecond * fit.end + 1e-9)));
  fit.minGap = MinNodeGap;
  fit.grid = NodeGrid;
  return fit;
}

// Section I's curves from its course over the frames, each within what
// changes the response's shape by ShapeTolerance.
void setSectionCurves(Filter& filter, std::size_t i, const FrameSections& frames,
                      const ChainFit& fit, const std::vector<double>& times,
                      const TrackFitSettings& settings) {
  std::vector<double> track[3], tolerance[3];
  for (const std::vector<ChainSection>& frame : frames) {
    const ChainSection& section = frame[i];
    const std::array<double, 3> change = fit.sensitivities({section})[0];
    const auto within = [&](int k, const double(&range)[2]) {
      return std::clamp(ShapeTolerance / std::max(change[static_cast<std::size_t>(k)], 1e-9),
                        range[0], range[1]);
    };
    track[0].push_back(section.frequency);
    track[1].push_back(section.bandwidth);
    track[2].push_back(section.gain);
    // A change of an octave per sensitivity: a fraction of the frequency.
    tolerance[0].push_back(std::clamp(std::exp2(ShapeTolerance / std::max(change[0], 1e-9)) - 1.0,
                                      FrequencyTolerance[0], FrequencyTolerance[1]));
    tolerance[1].push_back(within(1, BandwidthTolerance));
    tolerance[2].push_back(within(2, GainTolerance));
  }
  const std::vector<double> frequencies = smoothed(track[0], TrackSpread, true);
  std::vector<double> frequencyTolerance = smoothed(tolerance[0], TrackSpread, true);
  for (std::size_t f = 0; f < frequencies.size(); ++f)
    frequencyTolerance[f] *= frequencies[f];
  TrackFitSettings frequency = settings;
  frequency.limits = {fit.points().lowestFrequency, fit.points().highestFrequency};
  setNodes(filter.curve(0), fitTrack(times, frequencies, frequencyTolerance, frequency));
  TrackFitSettings bandwidth = settings;
  bandwidth.limits = BandwidthLimits;
  setNodes(filter.curve(1), fitTrack(times, smoothed(track[1], TrackSpread, false),
                                     smoothed(tolerance[1], TrackSpread, true), bandwidth));
  if (filter.paramCount() == 3) {
    TrackFitSettings gain = settings;
    gain.limits = GainLimits;
    setNodes(filter.curve(2), fitTrack(times, smoothed(track[2], TrackSpread, false),
                                       smoothed(tolerance[2], TrackSpread, true), gain));
  }
}

// The filters, named by type ("Peak 1", "Peak 2") and coloured apart.
void addFilters(Document& doc, const Chain& chain, const FrameSections& frames,
                const std::vector<double>& times, const TrackFitSettings& settings) {
  int typeCounts[FilterTypes.size()] = {};
  for (std::size_t i = 0; i < chain.sections.size(); ++i) {
    const FilterType type = chain.sections[i].type;
    const int index = doc.addFilter();
    doc.setFilterType(index, type);
    const std::string name = std::string(filterTypeInfo(type).name) + " " +
                             std::to_string(++typeCounts[static_cast<std::size_t>(type)]);
    doc.setFilterNames(
        index,
        {name, {filterCurveName(name, 0), filterCurveName(name, 1), filterCurveName(name, 2)}});
    doc.setFilterColor(index, SectionColors[i % std::size(SectionColors)]);
    setSectionCurves(doc.filter(index), i, frames, *chain.fit, times, settings);
  }
}

// The amplitude curve's value that gives Level dB (amplitudeLevelDb turned
// round).
double amplitudeOfLevel(double level) {
  return level / 2.0;
}

// The amplitude last, from what the filters' curves as drawn give at each
// frame.
void setAmplitude(Document& doc, const Chain& chain, const Analysis& analysis,
                  const std::vector<double>& times, const TrackFitSettings& settings) {
  std::vector<double> amplitude;
  for (int f = 0; f < analysis.target.frames; ++f) {
    const double t = times[static_cast<std::size_t>(f)];
    std::vector<ChainSection> sections;
    for (const auto& filter : doc.filters())
      sections.push_back({filter->type(), curveValueAt(filter->curve(0), t),
                          curveValueAt(filter->curve(1), t), curveValueAt(filter->curve(2), t)});
    amplitude.push_back(
        amplitudeOfLevel(chain.fit->level(sections, analysis.target.frame(f), analysis.weights)));
  }
  TrackFitSettings level = settings;
  level.limits = AmplitudeLimits;
  setNodes(doc.ampCurve(), fitTrack(times, amplitude,
                                    std::vector<double>(times.size(), AmplitudeTolerance), level));
}

std::vector<std::string> notesOf(const Recording& recording, const MatchSettings& settings,
                                 const Chain& chain) {
  std::vector<std::string> notes;
  if (!settings.source)
    notes.push_back(std::string("source: ") + sourceColorName(chain.color) +
                    " noise, the colour the filters shape into the recording's best");
  const std::size_t count = chain.sections.size();
  if (static_cast<int>(count) < settings.filters)
    notes.push_back(std::to_string(count) + (count == 1 ? " filter" : " filters") + " of the " +
                    std::to_string(settings.filters) +
                    " allowed: more would hardly bring the design closer");
  if (recording.clippedSamples > 0)
    notes.push_back(std::to_string(recording.clippedSamples) +
                    " samples of the recording lie at full scale: it clips, and the design "
                    "follows the clipped sound");
  if (std::abs(recording.dcOffset) >= NotableOffset)
    notes.push_back("a DC offset of " + oneDecimal(100.0 * recording.dcOffset) +
                    " % of full scale was taken away before the analysis");
  return notes;
}

} // namespace

std::optional<MatchResult> matchRecording(const Recording& recording, const MatchSettings& settings,
                                          const std::function<void(double)>& onProgress,
                                          const std::atomic<bool>* cancel) {
  checkSettings(settings);
  const Progress progress{onProgress, cancel};
  const std::optional<Analysis> analysis = analysisOf(recording, progress);
  if (!analysis)
    return std::nullopt;
  std::optional<Chain> chain = chainOf(*analysis, settings, progress);
  if (!chain)
    return std::nullopt;
  progress.report(0.3);
  std::optional<FrameSections> frames = trackFrames(*chain, analysis->target, progress, 0.3, 0.6);
  if (!frames)
    return std::nullopt;
  // Started again from a better fit of the whole, so that a still
  // recording is not split by a jump from one fit to another.
  if (std::optional<std::vector<ChainSection>> better = betterOverall(*chain, *analysis, *frames)) {
    chain->sections = std::move(*better);
    frames = trackFrames(*chain, analysis->target, progress, 0.6, 0.9);
    if (!frames)
      return std::nullopt;
  }
  if (progress.cancelled())
    return std::nullopt;

  MatchResult result;
  result.design = std::make_unique<Document>();
  Document& doc = *result.design;
  doc.setSource({chain->color, 0.0});
  std::vector<double> times;
  for (int f = 0; f < analysis->target.frames; ++f)
    times.push_back((f + 0.5) * FitSeconds);
  const TrackFitSettings curves = curveSettings(recording.seconds(), settings);
  addFilters(doc, *chain, *frames, times, curves);
  setAmplitude(doc, *chain, *analysis, times, curves);
  doc.undoManager().clear();
  result.notes = notesOf(recording, settings, *chain);
  progress.report(1.0);
  return result;
}

} // namespace quellora
