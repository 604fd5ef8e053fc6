// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/RecordingMatch.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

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
// A parameter's course is averaged over this many seconds either side
// before it becomes a curve: finer detail than the nodes hold is noise.
constexpr double TrackSpread = 0.3;
constexpr double NodeGrid = 0.05;
constexpr double MinNodeGap = 0.05;
// What each curve may differ from the fitted course.
constexpr double FrequencyTolerance = 0.04; // of the frequency
constexpr double BandwidthTolerance = 3.0;  // percent
constexpr double GainTolerance = 0.3;       // dB as the curve holds it
constexpr double AmplitudeTolerance = 0.3;
// Below this the DC taken away goes unmentioned.
constexpr double NotableOffset = 0.001;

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

std::vector<double> meanTarget(const Target& target) {
  std::vector<double> mean(static_cast<std::size_t>(target.points), 0.0);
  for (int f = 0; f < target.frames; ++f)
    for (int p = 0; p < target.points; ++p)
      mean[static_cast<std::size_t>(p)] += target.frame(f)[p] / target.frames;
  return mean;
}

// The recording's fall in dB per octave over its middle (100 Hz to 10 kHz).
double slopeOf(const std::vector<double>& levels, const FitPoints& points) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (std::size_t p = 0; p < levels.size(); ++p) {
    const double f = points.frequencies[p];
    if (f < 100.0 || f > 10000.0)
      continue;
    const double x = std::log2(f);
    sx += x;
    sy += levels[p];
    sxx += x * x;
    sxy += x * levels[p];
    ++n;
  }
  const double d = n * sxx - sx * sx;
  return n > 1 && d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

SourceColor colorOfSlope(double slope) {
  if (slope > -1.5)
    return SourceColor::White;
  return slope > -4.5 ? SourceColor::Pink : SourceColor::Brown;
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

} // namespace

std::optional<MatchResult> matchRecording(const Recording& recording, const MatchSettings& settings,
                                          const std::function<void(double)>& onProgress,
                                          const std::atomic<bool>* cancel) {
  checkSettings(settings);
  const auto progress = [&](double part) {
    if (onProgress)
      onProgress(part);
  };
  const auto cancelled = [&] { return cancel && cancel->load(); };
  const double seconds = recording.seconds();
  const double rate = recording.sampleRate;
  AnalysisRequest request;
  request.columnSeconds = AnalysisSeconds;
  request.columns = std::max(1, static_cast<int>(seconds / AnalysisSeconds));
  request.start = AnalysisSeconds / 2;
  request.cancel = cancel;
  request.onProgress = [&](double part) { progress(0.2 * part); };
  const std::optional<Spectrogram> analysis = analyseRecording(recording, request);
  if (!analysis)
    return std::nullopt;

  FitPoints points = fitPoints(LowestFitFrequency, std::min(HighestFitFrequency, 0.49 * rate),
                               PointsPerOctave, rate);
  points.lowestFrequency = MapLowestFrequency;
  points.highestFrequency = std::min(MapHighestFrequency, 0.48 * rate);
  const Target target = targetOf(*analysis, points, seconds);
  const std::vector<double> overall = meanTarget(target);

  MatchResult result;
  const double slope = slopeOf(overall, points);
  const SourceColor color = settings.source.value_or(colorOfSlope(slope));
  if (!settings.source)
    result.notes.push_back(std::string("source: ") + sourceColorName(color) +
                           " noise (the recording's level changes by " + oneDecimal(slope) +
                           " dB per octave)");
  const ChainFit chain(points, sourceLevels(color, points));
  std::vector<ChainSection> chosen = chain.chooseSections(overall.data(), settings.filters);
  // A recording whose shape the source alone gives still needs a filter to
  // play: a flat peak, ready to be shaped.
  if (chosen.empty())
    chosen.push_back({FilterType::Peak, 1000.0, 50.0, 0.0});
  if (cancelled())
    return std::nullopt;
  progress(0.3);

  // Frame after frame, each fit starting from and held toward the one
  // before: the sections move continuously.
  std::vector<std::vector<ChainSection>> frames;
  std::vector<ChainSection> previous = chosen;
  for (int f = 0; f < target.frames; ++f) {
    if (f % 16 == 0) {
      if (cancelled())
        return std::nullopt;
      progress(0.3 + 0.6 * f / target.frames);
    }
    std::vector<ChainSection> sections = previous;
    chain.fit(sections, target.frame(f), {{&previous, PreviousHold}, {&chosen, OverallHold}},
              FrameIterations);
    frames.push_back(sections);
    previous = std::move(sections);
  }

  result.design = std::make_unique<Document>();
  Document& doc = *result.design;
  doc.setSource({color, 0.0});
  std::vector<double> times;
  for (int f = 0; f < target.frames; ++f)
    times.push_back((f + 0.5) * FitSeconds);
  TrackFitSettings fit;
  fit.end = std::max(NodeGrid, std::floor(seconds / NodeGrid + 1e-9) * NodeGrid);
  fit.maxNodes =
      std::max(2, static_cast<int>(std::floor(settings.nodesPerSecond * fit.end + 1e-9)));
  fit.minGap = MinNodeGap;
  fit.grid = NodeGrid;
  int typeCounts[FilterTypes.size()] = {};
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const FilterType type = chosen[i].type;
    const int index = doc.addFilter();
    doc.setFilterType(index, type);
    const std::string name = std::string(filterTypeInfo(type).name) + " " +
                             std::to_string(++typeCounts[static_cast<std::size_t>(type)]);
    doc.setFilterNames(
        index,
        {name, {filterCurveName(name, 0), filterCurveName(name, 1), filterCurveName(name, 2)}});
    doc.setFilterColor(index, SectionColors[i % std::size(SectionColors)]);
    Filter& filter = doc.filter(index);
    std::vector<double> track[3];
    for (const std::vector<ChainSection>& frame : frames) {
      track[0].push_back(frame[i].frequency);
      track[1].push_back(frame[i].bandwidth);
      track[2].push_back(frame[i].gain);
    }
    TrackFitSettings frequency = fit;
    frequency.tolerance = FrequencyTolerance;
    frequency.relative = true;
    frequency.limits = {points.lowestFrequency, points.highestFrequency};
    setNodes(filter.curve(0), fitTrack(times, smoothed(track[0], TrackSpread, true), frequency));
    TrackFitSettings bandwidth = fit;
    bandwidth.tolerance = BandwidthTolerance;
    bandwidth.limits = BandwidthLimits;
    setNodes(filter.curve(1), fitTrack(times, smoothed(track[1], TrackSpread, false), bandwidth));
    if (filterTypeInfo(type).paramCount == 3) {
      TrackFitSettings gain = fit;
      gain.tolerance = GainTolerance;
      gain.limits = GainLimits;
      setNodes(filter.curve(2), fitTrack(times, smoothed(track[2], TrackSpread, false), gain));
    }
  }

  // The amplitude last, from what the curves as drawn give at each frame.
  std::vector<double> amplitude;
  for (int f = 0; f < target.frames; ++f) {
    std::vector<ChainSection> sections;
    for (int i = 0; i < doc.filterCount(); ++i) {
      const Filter& filter = doc.filter(i);
      const double t = times[static_cast<std::size_t>(f)];
      sections.push_back({filter.type(), curveValueAt(filter.curve(0), t),
                          curveValueAt(filter.curve(1), t), curveValueAt(filter.curve(2), t)});
    }
    amplitude.push_back(chain.level(sections, target.frame(f)) / 2.0);
  }
  TrackFitSettings level = fit;
  level.tolerance = AmplitudeTolerance;
  level.limits = AmplitudeLimits;
  setNodes(doc.ampCurve(), fitTrack(times, amplitude, level));
  doc.undoManager().clear();

  if (static_cast<int>(chosen.size()) < settings.filters)
    result.notes.push_back(
        std::to_string(chosen.size()) + (chosen.size() == 1 ? " filter" : " filters") + " of the " +
        std::to_string(settings.filters) + " allowed: more would hardly bring the design closer");
  if (recording.clippedSamples > 0)
    result.notes.push_back(std::to_string(recording.clippedSamples) +
                           " samples of the recording lie at full scale: it clips, and the "
                           "design follows the clipped sound");
  if (std::abs(recording.dcOffset) >= NotableOffset)
    result.notes.push_back("a DC offset of " + oneDecimal(100.0 * recording.dcOffset) +
                           " % of full scale was taken away before the analysis");
  progress(1.0);
  return result;
}

} // namespace quellora
