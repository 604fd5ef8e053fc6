// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RecordingChoice.h"

#include <algorithm>
#include <cmath>

#include "doc/Document.h"

namespace quellora {

namespace {

// Sizes the time grid of a recording's spectrogram, compares two choices by the stretch they read,
// and puts a design's filters and nodes into words.
constexpr double ShortestColumn = 0.02; // seconds
constexpr int MostColumns = 4000;

} // namespace

// The match settings are left out, so choices that differ only there count as the same reading.
bool RecordingChoice::readsAsThe(const RecordingChoice& other) const {
  return path == other.path && start == other.start && duration == other.duration;
}

AnalysisRequest recordingGrid(const Recording& recording) {
  const double seconds = recording.seconds();
  AnalysisRequest request;
  // 40 s keep the shortest column and give 2000 of them; 200 s need 0.05 s columns to stay at
  // 4000.
  request.columnSeconds = std::max(ShortestColumn, seconds / MostColumns);
  // At least one column, also for an empty recording.
  request.columns = std::max(1, static_cast<int>(std::ceil(seconds / request.columnSeconds)));
  request.start = request.columnSeconds / 2;
  request.sampleRate = recording.sampleRate;
  return request;
}

int nodeCount(const Document& design) {
  int count = design.ampCurve().count();
  for (const auto& filter : design.filters())
    for (int k = 0; k < 3; ++k)
      count += filter->curve(k).count();
  return count;
}

QString designCounts(const Document& design) {
  const int filters = design.filterCount();
  return QString("%1 filter%2, %3 nodes")
      .arg(filters)
      .arg(filters == 1 ? "" : "s")
      .arg(nodeCount(design));
}

} // namespace quellora
