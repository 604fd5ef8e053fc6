// SPDX-License-Identifier: GPL-3.0-or-later
#include "doc/RecordingMatch.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "curve/Curve.h"
#include "curve/Undo.h"
#include "doc/CurveLimits.h"
#include "doc/Document.h"
#include "doc/RenderFile.h"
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

constexpr double FrameSeconds = 0.05;

void checkSettings(const MatchSettings& settings) {
  if (settings.filters < 1 || settings.filters > MaxMatchFilters)
    throw std::invalid_argument("a match needs 1 to 16 filters");
  if (!(settings.nodesPerSecond >= MinMatchDetail && settings.nodesPerSecond <= MaxMatchDetail))
    throw std::invalid_argument("a match needs 0.1 to 20 nodes per second");
}

} // namespace

std::optional<MatchResult> matchRecording(const Recording& recording, const MatchSettings& settings,
                                          const std::function<void(double)>& onProgress,
                                          const std::atomic<bool>* cancel) {
  checkSettings(settings);
  AnalysisRequest request;
  request.columnSeconds = FrameSeconds;
  request.columns = std::max(1, static_cast<int>(recording.seconds() / FrameSeconds));
  request.start = FrameSeconds / 2;
  request.cancel = cancel;
  if (onProgress)
    request.onProgress = [&](double part) { onProgress(0.5 * part); };
  const std::optional<Spectrogram> analysis = analyseRecording(recording, request);
  if (!analysis)
    return std::nullopt;

  MatchResult result;
  result.design = std::make_unique<Document>();
  Document& doc = *result.design;
  doc.setSource({settings.source.value_or(SourceColor::White), 0.0});
  const int index = doc.addFilter();
  doc.setFilterType(index, FilterType::Peak);
  Filter& peak = doc.filter(index);
  const double step = 1.0 / settings.nodesPerSecond;
  const int rows = analysis->axis.rows;
  for (double t = 0.0; t <= recording.seconds() + 1e-9; t += step) {
    const int c = std::clamp(static_cast<int>(t / FrameSeconds), 0, analysis->columns - 1);
    double power = 0.0;
    for (int r = 0; r < rows; ++r)
      power += std::pow(10.0, analysis->db[static_cast<std::size_t>(c * rows + r)] / 10.0);
    const double level = 10.0 * std::log10(std::max(power / rows, 1e-30));
    CurveNode node;
    node.x = t;
    node.y = std::clamp(level / 2.0, AmplitudeLimits.lowest, AmplitudeLimits.highest);
    doc.ampCurve().addNode(node);
  }
  for (int k = 0; k < 3; ++k) {
    CurveNode node;
    node.y = k == 0 ? 1000.0 : k == 1 ? 50.0 : 0.0;
    peak.curve(k).addNode(node);
  }
  doc.undoManager().clear();
  if (recording.clippedSamples > 0)
    result.notes.push_back(std::to_string(recording.clippedSamples) +
                           " samples of the recording lie at full scale: it clips, and the "
                           "design follows the clipped sound");
  if (onProgress)
    onProgress(1.0);
  return result;
}

} // namespace quellora
