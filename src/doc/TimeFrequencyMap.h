// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The time-frequency map of a document: for each column's time, the level
// in dB of the whole chain at each row's frequency (the source's colour
// included: pink and brown noise fall with frequency), computed from the curves
// and the coefficient makers alone (as the response picture does), before a
// sample is rendered. Columns are independent and are computed on several
// threads, each reading a document of its own through curve readers of its
// own.

#include <atomic>
#include <optional>
#include <vector>

#include "synth/ChainResponse.h"

namespace quellora {

class Document;

inline constexpr double MapLowestFrequency = 20.0;
inline constexpr double MapHighestFrequency = 20000.0;

// A logarithmic frequency axis of Rows rows from Low (below the bottom row)
// to High (above the top row); row 0 is the top.
struct MapFrequencies {
  double low = MapLowestFrequency;
  double high = MapHighestFrequency;
  int rows = 0;

  // The frequency at the centre of Row.
  double frequency(int row) const;
  // The row (fractional, centres at whole numbers) of Frequency.
  double rowOf(double frequency) const;
};

// 20 Hz to the lower of 20 kHz and half of sampleRate, over Rows rows.
MapFrequencies mapFrequencies(int rows, double sampleRate);

// The sample rate the map of Doc describes: its first filter's, else the
// standard render rate.
double mapSampleRate(const Document& doc);

// Levels in dB, Columns × Rows, stored column by column (row 0 at the top).
struct MapImage {
  int columns = 0;
  int rows = 0;
  std::vector<float> db;

  float at(int column, int row) const {
    return db[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) +
              static_cast<std::size_t>(row)];
  }
  float* column(int column) {
    return db.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(rows);
  }
  const float* column(int column) const {
    return db.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(rows);
  }
  // The largest finite level; none when there is none.
  std::optional<float> max() const;
};

// The largest finite level of Db; none when there is none.
std::optional<float> maxLevel(const std::vector<float>& db);

struct MapRequest {
  std::vector<double> times; // the time of each column
  int rows = 0;
  // Every Stride-th column and row (and the last of each) is computed and
  // the rest interpolated linearly in dB: a quick first picture.
  int stride = 1;
  // Threads to use; 0 takes one per CPU the process may use.
  int threads = 0;
  // Checked between columns; when set, the computation stops.
  const std::atomic<bool>* cancel = nullptr;
};

// The map of Doc for Request. The calling thread reads Doc's curves through
// the window's cursor (as the response picture does), every other thread a
// copy of its own; Doc must not change while this runs, so a computation
// beside the editing is handed a copy (Document::Clone). A document
// without filters maps to the amplitude's level alone. Nothing when
// cancelled.
std::optional<MapImage> computeFrequencyMap(const Document& doc, const MapRequest& request);
// The threads computeFrequencyMap takes for Request: as asked, or one per
// CPU the process may use, fewer for a map of few columns or a document
// too large to copy that often.
int frequencyMapThreads(const MapRequest& request, const Document& doc);

} // namespace quellora
