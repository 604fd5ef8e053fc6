// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a render really holds: the spectrogram (short-time Fourier transform,
// Hann window, 75 % overlap) of a stretch of a document's render, gathered
// into columns of time and rows of a logarithmic frequency axis, so that it
// can be laid over the predicted time-frequency map. Levels are relative to
// the unfiltered generator: white noise through no filter at 0 dB reads
// 0 dB on average, so where the prediction holds the two agree.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "doc/TimeFrequencyMap.h"

namespace quellora {

class Document;
class Spectrum;

// Rows of the frequency axis an analysis is gathered into; a map of any
// height samples them.
inline constexpr int SpectrogramRows = 512;
inline constexpr int MinSpectrogramSize = 1024;
inline constexpr int MaxSpectrogramSize = 16384;

// The transform size for columns columnSeconds apart at Rate: the power of
// two nearest four hops of one column, MinSpectrogramSize..MaxSpectrogramSize,
// so that each column gathers about one frame when zoomed out and narrow
// columns still resolve the low frequencies.
int spectrogramSize(double columnSeconds, double rate);

struct Spectrogram {
  double start = 0.0;         // centre time of column 0
  double columnSeconds = 0.0; // column c spans centre ± columnSeconds / 2
  int columns = 0;
  int size = 0; // transform size used
  MapFrequencies axis;
  std::vector<float> db; // column by column, row 0 at the top

  // The level at Time and Frequency: the column holding Time, interpolated
  // linearly in log-frequency between rows; naN outside the analysed time
  // or frequency range.
  float levelAt(double time, double frequency) const;
};

struct AnalysisRequest {
  double start = 0.0;         // centre time of the first column
  double columnSeconds = 0.0; // > 0
  int columns = 0;
  int sampleRate = 44100;
  int size = 0; // transform size; 0 takes spectrogramSize
  // Checked before every buffer; when set, the analysis stops.
  const std::atomic<bool>* cancel = nullptr;
  // Called after every buffer with the part done, 0..1.
  std::function<void(double fraction)> onProgress;
};

// Renders what the columns span (with a short lead-in so that the sections
// have settled) through the export's renderer and gathers the left
// channel's spectrum. Doc must stay unedited meanwhile: pass a copy
// (Document::Clone). Nothing when cancelled; throws std::invalid_argument
// for a request without columns or width, and as the renderer does for a
// document without filters.
std::optional<Spectrogram> analyseRender(Document& doc, const AnalysisRequest& request);

// The same analysis of Count samples already in memory at
// Request.sampleRate, sample 0 at time 0, each scaled by Scale to the
// render's values (a file's full scale 1.0 to 32768). A column whose centre
// lies outside the samples is naN; the transform is shortened to fit
// samples shorter than it. Nothing when cancelled; throws as analyseRender.
std::optional<Spectrogram> analyseSamples(const float* samples, std::size_t count, double scale,
                                          const AnalysisRequest& request);

// The spectrogram sampled at the columns and rows of a map.
MapImage sampleSpectrogram(const Spectrogram& spectrogram, const std::vector<double>& times,
                           const MapFrequencies& rows);

} // namespace quellora
