// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A design made from a recording: the recording's spectrogram, read the way
// the time-frequency map reads a design, and a chain of filters with an
// amplitude curve whose predicted map follows it, as an ordinary document a
// person goes on editing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "doc/Spectrogram.h"
#include "synth/NoiseSource.h"

namespace quellora {

class Document;

// A stretch of a recording in memory, mixed to one channel, its DC removed.
struct Recording {
  std::string path;
  int sampleRate = 0;
  int channels = 0;
  double start = 0.0; // seconds into the file where samples[0] lies
  std::vector<float> samples;
  std::int64_t clippedSamples = 0; // samples at or beyond full scale before mixing
  double dcOffset = 0.0;           // the mean taken away, full scale 1.0
  double seconds() const;
};

// Reads any file libsndfile reads (mono or stereo, any rate) from Start for
// Duration seconds (to its end when none). Throws std::runtime_error with a
// message that can be shown as it is: a file that cannot be read, a start
// beyond its end, a stretch shorter than one second, a silent recording.
Recording readRecording(const std::string& path, double start = 0.0,
                        std::optional<double> duration = std::nullopt);

// Times of the spectrogram and of the matched design count from samples[0].
// The recording's spectrogram on the analysis' grid and level reference, so
// that it can be laid over a design's predicted map and compared with it
// (Difference); at the recording's rate, whatever Request's. Nothing when
// cancelled.
std::optional<Spectrogram> analyseRecording(const Recording& recording,
                                            const AnalysisRequest& request);

inline constexpr int MaxMatchFilters = 16;
inline constexpr double MinMatchDetail = 0.1;
inline constexpr double MaxMatchDetail = 20.0;

struct MatchSettings {
  int filters = 6;                   // most sections in the chain, 1..16
  double nodesPerSecond = 2.0;       // most nodes per second on each curve
  std::optional<SourceColor> source; // none: chosen from the recording
};

struct MatchResult {
  std::unique_ptr<Document> design;
  // Said to the user beside the result: a source chosen, fewer filters
  // than allowed, clipping found, a DC offset taken away.
  std::vector<std::string> notes;
};

// Fits the design. Progress gets the part done, 0..1; nothing when Cancel
// is set. Throws std::invalid_argument for settings outside their ranges.
std::optional<MatchResult> matchRecording(const Recording& recording, const MatchSettings& settings,
                                          const std::function<void(double)>& onProgress = {},
                                          const std::atomic<bool>* cancel = nullptr);

} // namespace quellora
